// Settings read from the environment at the moment they are needed.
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
