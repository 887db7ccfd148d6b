// The environment block in the host's layout, built from the process
// environment: NAME=VALUE entries each ended by a zero byte, an empty entry,
// then the program's path and its command line (name, zero byte, arguments,
// zero byte). The process environment follows the block's entries, so that
// programs started through the layer inherit what was set.
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host/host_internal.h"

extern char** environ;

namespace host {
namespace {

std::vector<char> block;
uint16_t commandOffset = 0;
bool environmentReady = false;
// The names the block held at the last mirror: a name that left the block
// since then leaves the process environment; variables set there by other
// means are left alone.
std::vector<std::string> mirroredNames;

// main's arguments, taken at start.
std::vector<std::string> commandArguments;

void EnsureEnvironment() {
    if (!environmentReady) InitialiseEnvironment();
}

// The block's definitions, in order (up to the empty entry).
std::vector<std::pair<std::string, std::string>> Definitions() {
    std::vector<std::pair<std::string, std::string>> list;
    size_t at = 0;
    while (at < block.size() && block[at] != '\0') {
        size_t end = at;
        while (end < block.size() && block[end] != '\0') ++end;
        std::string entry(&block[at], end - at);
        size_t equals = entry.find('=');
        if (equals != std::string::npos && equals > 0) list.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        at = end + 1;
    }
    return list;
}

}  // namespace

// Entries that would not fit the 64 KiB block are left out of it.
void InitialiseEnvironment() {
    environmentReady = true;
    block.clear();
    block.reserve(0x10000);
    mirroredNames.clear();
    for (char** entry = environ; entry && *entry; ++entry) {
        size_t length = strlen(*entry);
        const char* equals = strchr(*entry, '=');
        if (equals == nullptr || **entry == '=') continue;
        if (block.size() + length + 1 > 0xFFFF - 1024) continue;
        block.insert(block.end(), *entry, *entry + length + 1);
        mirroredNames.emplace_back(*entry, size_t(equals - *entry));
    }
    block.push_back('\0');

    // The path the program was started by, as the kernel kept it (no
    // system call), and the command line main was given.
    const char* program = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (program == nullptr) program = "";
    block.insert(block.end(), program, program + strlen(program) + 1);
    commandOffset = uint16_t(block.size());
    // The command line: the program's name, a zero byte, the arguments
    // separated by blanks, a zero byte.
    std::string name = commandArguments.empty() ? std::string() : commandArguments[0];
    std::string rest;
    for (size_t at = 1; at < commandArguments.size(); ++at) {
        if (!rest.empty()) rest += ' ';
        rest += commandArguments[at];
    }
    std::string command = name + '\0' + rest + '\0';
    if (block.size() + command.size() > 0xFFFF) command = name.substr(0, 255) + '\0' + '\0';
    block.insert(block.end(), command.begin(), command.end());
    // The settings read once at start are read now, before any SET.
    InitialiseLocale();
    TakeTerminalSettings();
}

void MirrorEnvironment() {
    EnsureEnvironment();
    auto wanted = Definitions();
    std::map<std::string, std::string> keep(wanted.begin(), wanted.end());
    for (const std::string& name : mirroredNames) {
        if (!keep.count(name)) unsetenv(name.c_str());
    }
    mirroredNames.clear();
    for (const auto& [name, value] : wanted) {
        const char* current = getenv(name.c_str());
        if (current == nullptr || value != current) setenv(name.c_str(), value.c_str(), 1);
        mirroredNames.push_back(name);
    }
}

}  // namespace host

using namespace host;

void HostTakeCommandLine(int argc, char** argv) { commandArguments.assign(argv, argv + argc); }

APIRET DosGetEnv(char** blockOut, uint16_t* size, uint16_t* commandOffsetOut) {
    EnsureEnvironment();
    *blockOut = block.data();
    if (size) *size = uint16_t(block.size());
    if (commandOffsetOut) *commandOffsetOut = commandOffset;
    return NO_ERROR;
}

// The command line moves with the end of the list: its offset is found
// again after the resize.
APIRET DosReallocEnv(uint16_t newSize) {
    EnsureEnvironment();
    if (newSize == 0) return ERROR_INVALID_PARAMETER;
    block.resize(newSize, '\0');
    size_t at = 0;
    while (at < block.size() && block[at] != '\0') at += strnlen(&block[at], block.size() - at) + 1;
    at += 1;  // the empty entry
    if (at < block.size()) at += strnlen(&block[at], block.size() - at) + 1;  // the program's path
    commandOffset = uint16_t(at < block.size() ? at : block.size() - 1);
    MirrorEnvironment();
    return NO_ERROR;
}

APIRET DosScanEnv(const char* name, const char** value) {
    EnsureEnvironment();
    size_t nameLength = strlen(name);
    size_t at = 0;
    while (at < block.size() && block[at] != '\0') {
        const char* entry = &block[at];
        size_t length = strnlen(entry, block.size() - at);
        if (length > nameLength && entry[nameLength] == '=' && memcmp(entry, name, nameLength) == 0) {
            *value = entry + nameLength + 1;
            return NO_ERROR;
        }
        at += length + 1;
    }
    return ERROR_ENVVAR_NOT_FOUND;
}
