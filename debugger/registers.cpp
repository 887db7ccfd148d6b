// The register display and the R command. marlin shows the whole Z80
// register file in two lines, minnow the 8080 registers in one; the name
// tables differ the same way.
#include <cstddef>
#include <cstring>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"

namespace {

// With no core, the Z80 tables and two-line display apply.
bool IsZ80() { return processorCore == nullptr || processorCore->isZ80; }

// A register name and the register's place in cpuRegisters; an empty name
// ends a table.
struct RegisterName {
    const char* name;
    // Byte offset of the register in CpuRegisters, as offsetof gives it.
    uint16_t offset;
};

#define REGISTER(name, field) {name, uint16_t(offsetof(CpuRegisters, field))}

// The 8-bit names are looked up before the pair names, so a lone B or A is never taken for a pair.
const RegisterName z80Registers8[] = {
    REGISTER("A", A),     REGISTER("B", B),     REGISTER("C", C),     REGISTER("D", D),
    REGISTER("E", E),     REGISTER("H", H),     REGISTER("L", L),     REGISTER("R", R),
    REGISTER("I", I),     REGISTER("A'", altA), REGISTER("B'", altB), REGISTER("C'", altC),
    REGISTER("D'", altD), REGISTER("E'", altE), REGISTER("H'", altH), REGISTER("L'", altL),
    {"", 0},
};
// Register pairs are named by their low register: C, E, L hold the low byte.
const RegisterName z80Registers16[] = {
    REGISTER("BC", C),     REGISTER("DE", E),     REGISTER("HL", L),     REGISTER("PC", PC),
    REGISTER("SP", SP),    REGISTER("IX", IX),    REGISTER("IY", IY),    REGISTER("BC'", altC),
    REGISTER("DE'", altE), REGISTER("HL'", altL), {"", 0},
};
const RegisterName i8080Registers8[] = {
    REGISTER("A", A), REGISTER("B", B), REGISTER("C", C), REGISTER("D", D),
    REGISTER("E", E), REGISTER("H", H), REGISTER("L", L), {"", 0},
};
const RegisterName i8080Registers16[] = {
    REGISTER("BC", C), REGISTER("DE", E), REGISTER("HL", L), REGISTER("PC", PC), REGISTER("SP", SP),
    {"", 0},
};

#undef REGISTER

// Whole-word, case-insensitive lookup; the word ends at =, blank, tab or the
// end of the line.
const RegisterName* LookupRegister(const char* position, const RegisterName* table) {
    // Only the input is upper-cased, so table names must be upper case. A match needs the whole
    // name followed by a character of AssignmentSet: BC=12 fails B, because C follows, and finds
    // BC in the pair table; A'=5 fails A and finds A'.
    for (; table->name[0]; ++table) {
        const char* p = position;
        const char* name = table->name;
        while (*name && ToUpper(*p) == *name) ++p, ++name;
        if (*name == 0 && InSet(*p, AssignmentSet)) return table;
    }
    return nullptr;
}

// Points into cpuRegisters by the stored offset; a pair points at its low register.
uint8_t* RegisterByte(const RegisterName* reg) {
    return reinterpret_cast<uint8_t*>(&cpuRegisters) + reg->offset;
}

// S0Z1A0P1N0C0 (marlin) or S0Z1A0P1C0 (minnow).
void FormatFlags(uint8_t flags, bool subtract, char* out) {
    struct Flag {
        char letter;
        uint8_t bit;
    };
    static const Flag z80Flags[] = {{'S', kFlagS}, {'Z', kFlagZ}, {'A', kFlagH}, {'P', kFlagPV}, {'N', kFlagN}, {'C', kFlagC}};
    // Bit 1 of F carries nothing; N is kept apart in auxFlags.
    flags = uint8_t((flags & ~kFlagN) | (subtract ? kFlagN : 0));
    // Six letters on the Z80, giving 12 characters plus terminator within the caller's 16-byte
    // buffer.
    for (const Flag& flag : z80Flags) {
        if (flag.letter == 'N' && !IsZ80()) continue;
        *out++ = flag.letter;
        *out++ = (flags & flag.bit) ? '1' : '0';
    }
    *out = 0;
}

// Replaces %1 to %9 in the template by the insertion texts.
void FillTemplate(const char* text, const char* const* inserts, unsigned count, char* out) {
    for (; *text; ++text) {
        // n is unsigned, so a character below 1, or the terminator after a final %, wraps to a
        // large n and is copied as text, as is %8 when count is 7.
        unsigned n = unsigned(text[1] - '1');
        if (*text == '%' && n < count) {
            for (const char* insert = inserts[n]; *insert; ++insert) *out++ = *insert;
            // Skips the digit as well.
            ++text;
        } else {
            *out++ = *text;
        }
    }
    *out = 0;
}

struct Hex {
    char text[5];
    // Four hex digits plus terminator fill text exactly.
    explicit Hex(uint16_t value, unsigned digits) {
        char* out = text;
        if (digits == 2) FormatHex2(uint8_t(value), &out);
        else FormatHex4(value, &out);
        *out = 0;
    }
};

void PrintFilled(const char* templateText, const char* const* inserts, unsigned count) {
    // Fills debugger.lineBuffer, which ShowRegisters reuses for the instruction afterwards; each
    // filled line is printed before the buffer is written again.
    FillTemplate(templateText, inserts, count, debugger.lineBuffer);
    PrintText(debugger.lineBuffer);
}

}  // namespace

void ShowRegisters() {
    const CpuRegisters& r = cpuRegisters;
    char flags[16];
    Hex a(r.A, 2), bc(r.BC(), 4), de(r.DE(), 4), hl(r.HL(), 4), pc(r.PC, 4), sp(r.SP, 4);
    const char iff[2] = {char('0' + (r.auxFlags & kAuxIff1)), 0};
    if (IsZ80()) {
        FormatFlags(r.F, r.auxFlags & kAuxN, flags);
        const char* line1[] = {flags, a.text, bc.text, de.text, hl.text, pc.text, sp.text};
        PrintFilled("F =%1 A =%2 BC =%3 DE =%4 HL =%5 PC=%6 SP=%7\r\n", line1, 7);

        FormatFlags(r.altF, r.auxFlags & kAuxAltN, flags);
        // The alternate pairs are built from their bytes, B' high and C' low.
        Hex altA(r.altA, 2), altBC(uint16_t(r.altB << 8 | r.altC), 4),
            altDE(uint16_t(r.altD << 8 | r.altE), 4), altHL(uint16_t(r.altH << 8 | r.altL), 4),
            ix(r.IX, 4), iy(r.IY, 4), refresh(r.R, 2), vector(r.I, 2);
        const char* line2[] = {flags, altA.text, altBC.text, altDE.text, altHL.text, ix.text, iy.text};
        PrintFilled("F'=%1 A'=%2 BC'=%3 DE'=%4 HL'=%5 IX=%6 IY=%7 ", line2, 7);
        const char* line2End[] = {refresh.text, vector.text, iff};
        PrintFilled("R=%1 I=%2 IFF=%3\r\n", line2End, 3);
    } else {
        FormatFlags(r.F, false, flags);
        const char* line[] = {flags, a.text, bc.text, de.text, hl.text, pc.text, sp.text};
        PrintFilled("F=%1 A=%2 BC=%3 DE=%4 HL=%5 PC=%6 SP=%7 ", line, 7);
        const char* lineEnd[] = {iff};
        PrintFilled("IFF=%1\r\n", lineEnd, 1);
    }
    // With symbols: the label of PC, and its distance from it (START+03:).
    char label[kMaxLabelLine];
    if (FormatLabelOffset(r.PC, label)) {
        std::strcat(label, ":");
        PrintLine(label);
    }
    // The instruction at PC ends the display.
    FormatInstruction(r.PC, debugger.lineBuffer);
    PrintLine(debugger.lineBuffer);
}

DebugResult CommandRegister(const char* rest) {
    if (*rest == 0) {
        ShowRegisters();
        // After a bare R, the list address moves to PC.
        debugger.listAddress = cpuRegisters.PC;
        return kDebugDone;
    }
    return SetRegister(rest);
}

namespace {

// "RF [=] [Sx][Zx][Ax][Px][Cx]", in marlin also RF' for F'.
DebugResult SetFlags(const char* p) {
    uint8_t* target = &cpuRegisters.F;
    // Only the Z80 has F'; elsewhere the quote reaches the letter check and gives a syntax error.
    if (IsZ80() && *p == '\'') {
        target = &cpuRegisters.altF;
        ++p;
    }
    p = SkipSet(p, AssignmentSet);
    if (*p == 0) return kDebugSyntaxError;
    // Starts from the current flags, so letters not named keep their bits, and N has no letter
    // here. The flags are stored only after the whole text parses, so an error leaves them
    // unchanged. RF Z1 C0 sets Z and clears C.
    uint8_t flags = *target;
    while (*p) {
        uint8_t bit;
        switch (ToUpper(*p)) {
        case 'C': bit = kFlagC; break;
        case 'Z': bit = kFlagZ; break;
        case 'S': bit = kFlagS; break;
        case 'P': bit = kFlagPV; break;
        case 'A': bit = kFlagH; break;
        default: return kDebugSyntaxError;
        }
        p = SkipSet(p + 1, BlankSet);
        if (*p == '0') flags = uint8_t(flags & ~bit);
        else if (*p == '1') flags = uint8_t(flags | bit);
        else return kDebugSyntaxError;
        p = SkipSet(p + 1, BlankSet);
    }
    *target = flags;
    return kDebugDone;
}

}  // namespace

DebugResult SetRegister(const char* rest) {
    // Any text starting with F sets flags, so no register name here can start with F.
    if (ToUpper(*rest) == 'F') return SetFlags(rest + 1);

    const RegisterName* reg = LookupRegister(rest, IsZ80() ? z80Registers8 : i8080Registers8);
    bool wide = false;
    if (!reg) {
        reg = LookupRegister(rest, IsZ80() ? z80Registers16 : i8080Registers16);
        wide = true;
    }
    if (!reg) return kDebugSyntaxError;

    // The match began at rest, so the value starts after the name's length and any = or blanks.
    const char* p = SkipSet(rest + std::strlen(reg->name), AssignmentSet);
    if (*p == 0) return kDebugSyntaxError;
    uint32_t value;
    const char* number = p;
    // The value is hex, at most FFh for 8-bit registers and FFFFh for pairs, with only blanks
    // after it. Otherwise a pair may still take a label, read from number because p has moved on.
    if (!ParseNumber(&p, 16, &value) || value > (wide ? 0xFFFFu : 0xFFu) || *SkipSet(p, BlankSet)) {
        // A register pair may be given a label.
        uint16_t address;
        if (!wide || !ReadRegisterLabel(&number, &address) || *SkipSet(number, BlankSet)) return kDebugBadNumber;
        value = address;
    }

    uint8_t* place = RegisterByte(reg);
    // PC, SP, IX and IY are single 16-bit fields, so the word is copied in the host's byte order.
    // Pairs are stored byte by byte: BC=1234 puts 34h in C and 12h in B.
    if (wide && (reg->offset == offsetof(CpuRegisters, PC) || reg->offset == offsetof(CpuRegisters, SP) ||
                 reg->offset == offsetof(CpuRegisters, IX) || reg->offset == offsetof(CpuRegisters, IY))) {
        uint16_t word = uint16_t(value);
        std::memcpy(place, &word, 2);
    } else if (wide) {
        // Pairs: low register first in the record (C before B).
        place[0] = uint8_t(value);
        place[1] = uint8_t(value >> 8);
    } else {
        *place = uint8_t(value);
    }
    return kDebugDone;
}
