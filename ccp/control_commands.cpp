// The built-in control commands: EXIT, CD/MD/RD, RUN, CLS, SET, ECHO, SHELL.
#include <cstring>
#include <string>

#include "ccp/builtins.h"
#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

constexpr char kBadNumberText[] = "zu gro\xE1" "e oder falsche Zahl";
constexpr uint16_t kMissingArgument = 1003;
constexpr uint16_t kNoComspec = 1034;
constexpr unsigned kDirectoryArgumentRoom = 96;

enum class DirectoryAction : uint8_t { Change, Make, Remove };

struct DirectoryCall {
    DirectoryAction action;
    APIRET (*call)(const char* path);
};
constexpr DirectoryCall directoryCalls[] = {
    {DirectoryAction::Change, DosChDir},
    {DirectoryAction::Make, DosMkDir},
    {DirectoryAction::Remove, DosRmDir},
};

// Shows "X:\dir" of a drive with a line end.
CommandResult ShowCurrentDirectory(uint16_t drive) {
    char text[2 + 1 + 94] = {char('@' + drive), ':', '\\'};
    uint16_t length = 94;
    APIRET status = DosQCurDir(drive, text + 3, &length);
    if (status != NO_ERROR) return CommandFailed(status);
    UTLPRTLN(text);
    return CommandDone();
}

// CD, MD and RD: one argument, the drive prefix checked first.
CommandResult DoDirectoryCommand(const char* position, DirectoryAction action) {
    uint16_t drive = 0;
    APIRET status = CheckDrivePrefix(position, &drive);
    if (status != NO_ERROR) return CommandFailed(status);
    uint16_t length = MeasureWord(position, SeparatorSet);
    if (length > kDirectoryArgumentRoom) return CommandFailed(kMissingArgument);
    char argument[kDirectoryArgumentRoom + 1];
    memcpy(argument, position, length);
    argument[length] = '\0';
    position = SkipSet(position + length, SeparatorSet);
    if (*position != '\0') return CommandFailed(kMissingArgument);

    unsigned prefixLength = drive != 0 ? 2 : 0;
    if (length > prefixLength) {
        for (const DirectoryCall& entry : directoryCalls)
            if (entry.action == action) status = entry.call(argument);
        return status == NO_ERROR ? CommandDone() : CommandFailed(status);
    }
    if (action != DirectoryAction::Change) return CommandFailed(kMissingArgument);
    return ShowCurrentDirectory(drive != 0 ? drive : ccpDrive);
}

// Reads a hexadecimal address and moves past the rest of its word and the
// separators.
bool ReadAddress(const char** position, uint16_t* address) {
    if (!ReadNumber(position, 16, address)) return false;
    *position = SkipSet(SkipWord(*position, SeparatorSet), SeparatorSet);
    return true;
}

}  // namespace

CommandResult ExitEmulator(const char*) { EndEmulator(); }

CommandResult ChangeDirectory(const char* position) {
    return DoDirectoryCommand(position, DirectoryAction::Change);
}

CommandResult MakeDirectory(const char* position) {
    return DoDirectoryCommand(position, DirectoryAction::Make);
}

CommandResult RemoveDirectory(const char* position) {
    return DoDirectoryCommand(position, DirectoryAction::Remove);
}

CommandResult RunFile(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    uint16_t loadAddress = kProgramStart;
    if (*position != '\0' && !ReadAddress(&position, &loadAddress)) return CommandFailedText(kBadNumberText);
    uint16_t startAddress = loadAddress;
    if (*position != '\0' && !ReadAddress(&position, &startAddress)) return CommandFailedText(kBadNumberText);
    status = RequireEndOfLine(position);
    const char* path = nullptr;
    if (status == NO_ERROR) status = BuildFullPath(sourceArgument.nameText, &path);
    if (status != NO_ERROR) return CommandFailed(status);

    HFILE handle = 0;
    uint16_t action = 0;
    status = DosOpen(path, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                     OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT);
    if (status != NO_ERROR) return CommandFailed(status);
    // RUN leaves page zero and the system area as the last program left
    // them; before any program there is none yet, and CALL 5 would run
    // into empty memory. Installed before the load, so a file loaded over
    // them keeps its bytes.
    if (!systemAreaPrepared) PrepareSystemArea();
    sourceHandle = handle;
    // The file fills memory from the load address up to FFFEh at most; the
    // rest of a longer file is not read.
    uint16_t room = uint16_t(0xFFFF - loadAddress);
    uint16_t got = 0;
    status = room == 0 ? APIRET(NO_ERROR) : DosRead(handle, &memoryImage[loadAddress], room, &got);
    sourceHandle = 0;
    DosClose(handle);
    if (status != NO_ERROR) return CommandFailed(status);
    // The file's symbol file and listing (or none: not the last program's).
    DebuggerProgramLoaded(sourceArgument.dirText);

    cpuRegisters.PC = startAddress;
    cpuRegisters.SP = 0xFFFF;
    StartLoadedProgram(startAddress);
}

CommandResult ClearScreen(const char* position) {
    APIRET status = RequireEndOfLine(position);
    if (status != NO_ERROR) return CommandFailed(status);
    UTLPRTSTR("\x1B[H\x1B[J");
    return CommandDone();
}

CommandResult SetVariable(const char* position) {
    if (*position == '\0') {
        char* block = nullptr;
        uint16_t size = 0, commandOffset = 0;
        if (DosGetEnv(&block, &size, &commandOffset) == NO_ERROR && block != nullptr)
            for (const char* entry = block; *entry != '\0'; entry += strlen(entry) + 1) UTLPRTLN(entry);
        return CommandDone();
    }
    if (*position == '=' || strchr(position, '=') == nullptr) return CommandFailed(kMissingArgument);
    if (lineFromJob && JobMayNotSet(position)) return CommandFailed(ERROR_ACCESS_DENIED);
    APIRET status = UTLENVSET(position);
    return status == NO_ERROR ? CommandDone() : CommandFailed(status);
}

CommandResult EchoCommand(const char* position) {
    if (*position == '\0') {
        UTLPRTSTR("Status f\x81r ECHO ist ");
        UTLPRTLN((ccpFlags & kEchoOff) ? "OFF" : "ON");
        return CommandDone();
    }
    uint16_t value = 0;
    if (LookupWord(position, offOnChoices, SeparatorSet, &value)) {
        ccpFlags = uint8_t(value != 0 ? ccpFlags & ~kEchoOff : ccpFlags | kEchoOff);
        return CommandDone();
    }
    UTLPRTLN(position);
    return CommandDone();
}

CommandResult RunShell(const char* position) {
    // The argument block: "CMD", then "/C " and the command when one is
    // given, each ended by a zero byte, then one more zero byte.
    std::string arguments("CMD", 4);
    if (*position != '\0') {
        arguments += "/C ";
        arguments += position;
        arguments += '\0';
    }
    arguments += '\0';

    const char* comspec = nullptr;
    if (DosScanEnv("COMSPEC", &comspec) != NO_ERROR) return CommandFailed(kNoComspec);
    int exitCode = 0;
    APIRET status = DosExecPgm(comspec, arguments.data(), &exitCode);
    if (status != NO_ERROR) {
        // The object that failed to load is the program COMSPEC names.
        std::string name = std::string("'") + comspec + "'";
        UTLPRTLN(name.c_str());
        return CommandFailed(status);
    }
    return CommandDone();
}
