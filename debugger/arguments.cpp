// Argument rules shared by the debugger's commands: ranges, byte lists, the
// end-of-line check, and the numbered messages.
#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "tackle/tackle.h"

namespace {

// Number byte, text, zero byte; a number byte of 0 ends the list.
const char debugMessages[] =
    "\x01" "Syntax - Fehler\0"
    "\x02" "zu gro\xE1" "e oder falsche Zahl\0"
    "\x03" "zu viele Breakpoints definiert\0"
    "\x04" "Breakpoint bereits definiert\0"
    "\x05" "Breakpoint nicht gefunden\0"
    "\x00";

}  // namespace

void PrintText(const char* text) { FrontEnd().print(text); }
void PrintLine(const char* text) { FrontEnd().printLine(text); }

// Walks the entries in order; each entry's text ends at its zero byte and the next entry starts
// just past it. A number with no entry prints nothing, and the list's end byte of 0 means number 0
// never matches.
void PrintDebugMessage(uint8_t number) {
    for (const char* entry = debugMessages; *entry; ) {
        const char* text = entry + 1;
        if (uint8_t(*entry) == number) {
            PrintLine(text);
            return;
        }
        while (*text) ++text;
        entry = text + 1;
    }
}

DebugResult ExpectEnd(const char* position) {
    // Only separators may remain on the line: any other character is a syntax error, and an empty
    // rest counts as done.
    return *SkipSet(position, SeparatorSet) ? kDebugSyntaxError : kDebugDone;
}

// On an early error `*position` stays where it was. With an empty argument both flags are set and
// start and count are not written.
DebugResult ReadRange(const char** position, uint16_t* start, uint16_t* count, RangeFlags* flags) {
    const char* p = *position;
    *flags = RangeFlags{};
    if (*p == 0) {
        flags->noStart = flags->noLengthOrEnd = true;
        return kDebugDone;
    }
    uint16_t value;
    if (!ReadAddressArgument(&p, &value)) return kDebugBadNumber;
    *start = value;
    p = SkipSet(p, SeparatorSet);
    // L begins the count, unless the word is a label that no count follows
    // (D 100 LOOP: an end address).
    bool countFollows = ToUpper(*p) == 'L';
    if (countFollows && NamesLabel(p)) {
        const char* count = SkipSet(p + 1, SeparatorSet);
        // The L counts only when a hex number follows it; otherwise the whole word is read below
        // as an end address.
        countFollows = *count != 0 && ReadNumber(&count, 16, &value);
    }
    if (countFollows) {
        p = SkipSet(p + 1, SeparatorSet);
        if (*p == 0) return kDebugSyntaxError;
        if (!ReadNumber(&p, 16, &value)) return kDebugBadNumber;
        *count = value;
    } else if (*p == 0) {
        flags->noLengthOrEnd = true;
    } else {
        // The end address is inclusive and the sum wraps in 16 bits: start 100 with end 10F gives
        // count 10 (hex).
        if (!ReadAddressArgument(&p, &value)) return kDebugBadNumber;
        *count = uint16_t(value - *start + 1);
    }
    *position = p;
    return kDebugDone;
}

// The buffer must hold 256 bytes. A failure leaves `*position` and `*length` unwritten. A number
// above FF is stored low byte first, so 1234 gives 34 12.
bool ReadByteList(const char** position, uint8_t* buffer, unsigned* length) {
    const char* p = *position;
    unsigned n = 0;
    constexpr unsigned kCapacity = 256;
    for (;;) {
        p = SkipSet(p, SeparatorSet);
        if (*p == 0) break;
        if (*p == '\'' || *p == '"') {
            char quote = *p++;
            while (*p != quote) {
                if (*p == 0 || n >= kCapacity) return false;
                buffer[n++] = uint8_t(*p++);
            }
            // Steps past the closing quote.
            ++p;
            continue;
        }
        uint16_t value;
        if (!ReadNumber(&p, 16, &value)) return false;
        // Checked before either byte is written, so a two-byte value cannot overrun the buffer.
        if (n + (value > 0xFF ? 2 : 1) > kCapacity) return false;
        buffer[n++] = uint8_t(value);
        if (value > 0xFF) buffer[n++] = uint8_t(value >> 8);
    }
    *position = p;
    *length = n;
    return true;
}
