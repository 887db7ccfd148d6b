// The memory commands D (dump), E (enter), F (fill), S (search), M (move).
// Addresses are 16 bits and wrap from FFFFh to 0000h.
#include <cstring>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"

namespace {

// One dump line for the block of address: bytes first..last (offsets in the
// block) are shown.
void PrintDumpLine(uint16_t block, unsigned first, unsigned last) {
    char* line = debugger.lineBuffer;
    std::memset(line, ' ', 69);
    char* out = line;
    FormatHex4(block, &out);
    line[4] = '\t';
    line[28] = '-';
    for (unsigned k = first; k <= last; ++k) {
        uint8_t byte = memoryImage[uint16_t(block + k)];
        out = line + 5 + 3 * k;
        FormatHex2(byte, &out);
        uint8_t shown = byte & 0x7F;
        line[53 + k] = shown < 0x20 ? '.' : char(shown);
    }
    line[53 + last + 1] = 0;
    PrintLine(line);
}

// The range of F, S and M: start and a length or end are required, and
// every fault is a syntax error.
bool ReadFullRange(const char** position, uint16_t* start, uint16_t* count) {
    RangeFlags flags;
    if (ReadRange(position, start, count, &flags) != kDebugDone) return false;
    return !flags.noStart && !flags.noLengthOrEnd;
}

// A byte list that must be present and not empty.
bool ReadRequiredList(const char* position, uint8_t* list, unsigned* length) {
    if (ExpectEnd(position) == kDebugDone) return false;
    return ReadByteList(&position, list, length) && *length > 0;
}

}  // namespace

DebugResult CommandDump(const char* rest) {
    const char* position = rest;
    uint16_t count = 0x80;
    RangeFlags flags;
    DebugResult result = ReadRange(&position, &debugger.dumpAddress, &count, &flags);
    if (result != kDebugDone) return result;
    if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;

    uint16_t address = debugger.dumpAddress;
    uint32_t remaining = count;
    while (remaining > 0) {
        unsigned first = address & 0x0F;
        unsigned shown = 16 - first < remaining ? 16 - first : unsigned(remaining);
        PrintDumpLine(uint16_t(address & 0xFFF0), first, first + shown - 1);
        address = uint16_t(address + shown);
        remaining -= shown;
    }
    debugger.dumpAddress = address;
    return kDebugDone;
}

DebugResult CommandEnter(const char* rest) {
    const char* position = rest;
    uint16_t address;
    if (!ReadAddressArgument(&position, &address)) return kDebugBadNumber;

    if (ExpectEnd(position) != kDebugDone) {
        uint8_t list[256];
        unsigned length;
        if (!ReadByteList(&position, list, &length)) return kDebugSyntaxError;
        for (unsigned i = 0; i < length; ++i) memoryImage[uint16_t(address + i)] = list[i];
        return kDebugDone;
    }

    // The byte editor: one prompt per address, each accepted byte is stored
    // at once.
    for (;;) {
        char prompt[12];
        char* out = prompt;
        FormatHex4(address, &out);
        *out++ = ' ';
        FormatHex2(memoryImage[address], &out);
        *out++ = ':';
        *out++ = ' ';
        *out = 0;
        PrintText(prompt);
        FrontEnd().readLine(debugger.commandLine, 255);
        const char* answer = SkipSet(debugger.commandLine, BlankSet);
        if (*answer == '.') return kDebugDone;
        if (*answer != 0) {
            uint16_t value;
            if (!ReadNumber(&answer, 16, &value) || value > 0xFF) continue;
            memoryImage[address] = uint8_t(value);
        }
        address = uint16_t(address + 1);
    }
}

DebugResult CommandFill(const char* rest) {
    const char* position = rest;
    uint16_t start = 0, count = 0;
    uint8_t list[256];
    unsigned length;
    if (!ReadFullRange(&position, &start, &count)) return kDebugSyntaxError;
    if (!ReadRequiredList(position, list, &length)) return kDebugSyntaxError;
    for (unsigned i = 0; i < count; ++i) memoryImage[uint16_t(start + i)] = list[i % length];
    return kDebugDone;
}

DebugResult CommandSearch(const char* rest) {
    const char* position = rest;
    uint16_t start = 0, count = 0;
    uint8_t list[256];
    unsigned length;
    if (!ReadFullRange(&position, &start, &count)) return kDebugSyntaxError;
    if (!ReadRequiredList(position, list, &length)) return kDebugSyntaxError;
    for (unsigned offset = 0; offset + length <= count; ++offset) {
        uint16_t at = uint16_t(start + offset);
        unsigned i = 0;
        while (i < length && memoryImage[uint16_t(at + i)] == list[i]) ++i;
        if (i < length) continue;
        char text[5];
        char* out = text;
        FormatHex4(at, &out);
        *out = 0;
        PrintLine(text);
    }
    return kDebugDone;
}

DebugResult CommandMove(const char* rest) {
    const char* position = rest;
    uint16_t start = 0, count = 0, target;
    if (!ReadFullRange(&position, &start, &count)) return kDebugSyntaxError;
    position = SkipSet(position, SeparatorSet);
    if (*position == 0) return kDebugSyntaxError;
    if (!ReadAddressArgument(&position, &target)) return kDebugSyntaxError;
    if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;
    if (count == 0 || start == target) return kDebugDone;
    // Through a copy, so that overlapping areas come out right in either
    // direction, also across the wrap from FFFFh to 0000h.
    static uint8_t copy[0x10000];
    for (unsigned i = 0; i < count; ++i) copy[i] = memoryImage[uint16_t(start + i)];
    for (unsigned i = 0; i < count; ++i) memoryImage[uint16_t(target + i)] = copy[i];
    return kDebugDone;
}
