// Settings read from the environment at the moment they are needed, and the
// rule which of them a batch job may not set.
#include <cstring>

#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "debugger/debugger.h"
#include "machine/machine.h"

const WordTableEntry offOnChoices[] = {{"OFF", 0}, {"ON", 1}, {"", 0}};
const WordTableEntry asciiSizeChoices[] = {{"7_BIT", 0x7F}, {"8_BIT", 0xFF}, {"", 0}};
const WordTableEntry terminalChoices[] = {{"ANSI", uint16_t(TerminalType::Ansi)},
                                          {"ADM3A", uint16_t(TerminalType::Adm3a)},
                                          {"VT52", uint16_t(TerminalType::Vt52)},
                                          {"", 0}};
const WordTableEntry keyChoices[] = {{"WORDSTAR", uint16_t(KeyMapping::WordStar)}, {"", 0}};

uint16_t ReadChoiceSetting(const char* name, WordTable choices) {
    const char* value = nullptr;
    if (DosScanEnv(name, &value) != NO_ERROR || value == nullptr) return 0;
    uint16_t choice = 0;
    if (!LookupWord(SkipSet(value, SeparatorSet), choices, SeparatorSet, &choice)) return 0;
    return choice;
}

void ApplyRunSettings(uint16_t startAddress) {
    outputMask = 0xFF;
    if (uint16_t mask = ReadChoiceSetting("ASCII_SIZE", asciiSizeChoices)) outputMask = uint8_t(mask);
    debugSetting = ReadChoiceSetting("DEBUG", offOnChoices);
    if (debugSetting != 0) PlantTemporary(0, startAddress);
    breakSetting = ReadChoiceSetting("BREAK", offOnChoices);
    HostSetProgramTerminal(TerminalType(ReadChoiceSetting("CPM_TERMINAL", terminalChoices)));
    SetKeyMapping(KeyMapping(ReadChoiceSetting("CPM_KEYS", keyChoices)));
}

namespace {

// Settings of the emulator's own that change only what a program sees.
const char* const kJobSettableCpmNames[] = {"CPM_TERMINAL", "CPM_KEYS", "CPM_CPU", "CPM_MHZ"};

// Host variables that name files or folders, or choose which programs, which
// terminal, which libraries and which locale files the emulator and the
// programs SHELL starts use. A name ending in "_" stands for every name
// that begins with it.
const char* const kHostReachNames[] = {
    // the interpreter, program and library search
    "COMSPEC", "PATH", "SHELL", "ENV", "BASH_", "IFS", "CDPATH", "LD_", "GLIBC_TUNABLES", "MALLOC_",
    "GCONV_PATH", "HOSTALIASES", "LOCALDOMAIN", "RES_OPTIONS", "EDITOR", "VISUAL", "PAGER",
    "PROMPT_COMMAND", "PS1", "PS2", "PS4",
    // folders and files
    "HOME", "PWD", "OLDPWD", "TMPDIR", "TMP", "TEMP", "MAIL", "MAILPATH", "HISTFILE", "INPUTRC", "XDG_",
    "TZ", "TZDIR",
    // the terminal
    "TERM", "TERMINFO", "TERMINFO_DIRS", "TERMCAP", "COLUMNS", "LINES",
    // the locale: a name with a slash is read as a folder of locale files
    "LANG", "LANGUAGE", "LC_", "LOCPATH", "NLSPATH",
};

bool NameMatches(const char* name, const char* entry) {
    size_t length = strlen(entry);
    if (entry[length - 1] == '_') return strncmp(name, entry, length) == 0;
    return strcmp(name, entry) == 0;
}

}  // namespace

bool JobMayNotSet(const char* definition) {
    const char* equals = strchr(definition, '=');
    size_t length = equals != nullptr ? size_t(equals - definition) : strlen(definition);
    // Upper-cased as UTLENVSET stores the name: the setting that would change.
    char name[256];
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, definition, length);
    name[length] = '\0';
    DosCaseMap(uint16_t(length), name);
    if (strncmp(name, "CPM_", 4) == 0) {
        for (const char* allowed : kJobSettableCpmNames)
            if (strcmp(name, allowed) == 0) return false;
        return true;
    }
    for (const char* entry : kHostReachNames)
        if (NameMatches(name, entry)) return true;
    return false;
}
