// T-states of the Z80 instructions (Zilog's data sheet), for the timed
// variants of marlin's core (CPM_MHZ). The core asks before each instruction,
// with the registers that decide a conditional one's way.
#pragma once

#include <cstdint>

namespace z80 {

struct TStateTables {
    uint8_t main[256], cb[256], ed[256], index[256];

    constexpr TStateTables() : main(), cb(), ed(), index() {
        for (unsigned op = 0; op < 256; ++op) {
            main[op] = Main(op);
            cb[op] = (op & 7) != 6 ? 8 : (op >> 6) == 1 ? 12 : 15;
            ed[op] = Ed(op);
            index[op] = Index(op);
        }
    }

    // Unprefixed; a conditional jump, call or return counts its untaken way.
    static constexpr uint8_t Main(unsigned op) {
        unsigned z = op & 7, y = (op >> 3) & 7, odd = y & 1;
        switch (op >> 6) {
        case 0:
            switch (z) {
            case 0: return y < 2 ? 4 : y == 2 ? 8 : y == 3 ? 12 : 7;   // NOP, EX AF, DJNZ, JR, JR cc
            case 1: return odd ? 11 : 10;                              // ADD HL,rr; LD rr,nn
            case 2: return y < 4 ? 7 : y < 6 ? 16 : 13;                // (BC)/(DE), (nn) HL, (nn) A
            case 3: return 6;                                          // INC rr, DEC rr
            case 4: case 5: return y == 6 ? 11 : 4;                    // INC r, DEC r
            case 6: return y == 6 ? 10 : 7;                            // LD r,n
            default: return 4;                                         // rotates, DAA, CPL, SCF, CCF
            }
        case 1:
            if (op == 0x76) return 4;                                  // HALT
            return (z == 6 || y == 6) ? 7 : 4;                         // LD r,r'
        case 2: return z == 6 ? 7 : 4;                                 // ALU r
        default:
            switch (z) {
            case 0: return 5;                                          // RET cc
            case 1: return !odd ? 10 : y == 1 ? 10 : y == 7 ? 6 : 4;   // POP; RET, EXX, JP (HL), LD SP,HL
            case 2: return 10;                                         // JP cc
            case 3: return op == 0xE3 ? 19 : (op == 0xD3 || op == 0xDB) ? 11 : op == 0xC3 ? 10 : 4;
            case 4: return 10;                                         // CALL cc
            case 5: return !odd ? 11 : 17;                             // PUSH; CALL (prefixes apart)
            case 6: return 7;                                          // ALU n
            default: return 11;                                        // RST
            }
        }
    }

    static constexpr uint8_t Ed(unsigned op) {
        unsigned z = op & 7, y = (op >> 3) & 7;
        if ((op >> 6) == 1) {
            switch (z) {
            case 0: case 1: return 12;                                 // IN r,(C); OUT (C),r
            case 2: return 15;                                         // SBC/ADC HL,rr
            case 3: return 20;                                         // LD (nn),rr; LD rr,(nn)
            case 4: return 8;                                          // NEG
            case 5: return 14;                                         // RETN, RETI
            case 6: return 8;                                          // IM
            default: return y < 4 ? 9 : y < 6 ? 18 : 8;                // LD I/R; RRD, RLD
            }
        }
        if ((op >> 6) == 2 && y >= 4 && z <= 3) return 16;            // block, one iteration that ends
        return 8;                                                      // ED NOP
    }

    // DD or FD and op: (IX+d) forms, else the prefix's 4 and the instruction
    // with IX for HL (IXH, IXL for H, L).
    static constexpr uint8_t Index(unsigned op) {
        unsigned z = op & 7, y = (op >> 3) & 7, x = op >> 6;
        if (x == 1 && op != 0x76 && (z == 6 || y == 6)) return 19;     // LD r,(IX+d); LD (IX+d),r
        if (x == 2 && z == 6) return 19;                               // ALU (IX+d)
        if (x == 0 && (z == 4 || z == 5) && y == 6) return 23;         // INC/DEC (IX+d)
        if (op == 0x36) return 19;                                     // LD (IX+d),n
        if (op == 0xCB) return 23;                                     // DD CB d op (BIT: 20)
        return uint8_t(4 + Main(op));
    }
};
inline constexpr TStateTables kTStates;

// Condition y (NZ Z NC C PO PE P M) of the opcode map.
inline bool ConditionHolds(unsigned y, uint8_t f) {
    static constexpr uint8_t kFlag[4] = {0x40, 0x01, 0x04, 0x80};  // Z, C, P/V, S
    return ((f & kFlag[y >> 1]) != 0) == bool(y & 1);
}

// The extra T-states when a conditional unprefixed instruction takes its way.
inline unsigned TakenExtra(uint8_t op, uint8_t f, uint16_t bc) {
    if (op == 0x10) return (bc >> 8) != 1 ? 5 : 0;                   // DJNZ
    if ((op & 0xE7) == 0x20) return ConditionHolds((op >> 3) & 3, f) ? 5 : 0;  // JR cc
    if ((op & 0xC7) == 0xC0) return ConditionHolds((op >> 3) & 7, f) ? 6 : 0;  // RET cc
    if ((op & 0xC7) == 0xC4) return ConditionHolds((op >> 3) & 7, f) ? 7 : 0;  // CALL cc
    return 0;
}

// A repeating block instruction (LDIR, CPIR, INIR, OTIR and their downward
// forms): 21 T-states for each iteration that repeats, 16 for the last.
// blockSteps: the core runs one iteration per step (else the whole block).
inline unsigned BlockTStates(const uint8_t* mem, uint8_t op, uint8_t a, uint16_t bc, uint16_t hl,
                             bool blockSteps) {
    unsigned kind = op & 3;  // LD, CP, IN, OUT
    if (blockSteps) {
        bool repeats = kind == 0 ? bc != 1 : kind == 1 ? (bc != 1 && mem[hl] != a) : (bc >> 8) != 1;
        return repeats ? 21 : 16;
    }
    if (bc == 0 || kind >= 2) return 16;  // the whole block moves or compares nothing
    unsigned iterations = bc;
    if (kind == 1) {
        int delta = (op & 8) ? -1 : 1;
        iterations = 0;
        for (uint16_t left = bc, at = hl;;) {
            ++iterations;
            uint8_t m = mem[at];
            at = uint16_t(at + delta);
            if (m == a || --left == 0) break;
        }
    }
    return 21 * iterations - 5;
}

// One instruction without prefixes before its own.
inline unsigned InstructionTStates(const uint8_t* mem, uint16_t pc, uint8_t f, uint16_t bc, uint8_t a,
                                   uint16_t hl, bool blockSteps) {
    uint8_t op = mem[pc];
    uint8_t next = mem[uint16_t(pc + 1)];
    switch (op) {
    case 0xCB: return kTStates.cb[next];
    case 0xED:
        if ((next & 0xF4) == 0xB0) return BlockTStates(mem, next, a, bc, hl, blockSteps);
        return kTStates.ed[next];
    case 0xDD:
    case 0xFD:
        if (next == 0xCB) return (mem[uint16_t(pc + 3)] >> 6) == 1 ? 20 : 23;
        return kTStates.index[next] + TakenExtra(next, f, bc);
    default: return kTStates.main[op] + TakenExtra(op, f, bc);
    }
}

// The T-states of the instruction at pc. A DD or FD before another prefix is
// an instruction of 4 T-states of its own, which the exact core runs in the
// same dispatch as the instruction behind it.
__attribute__((noinline)) inline unsigned TStatesAt(const uint8_t* mem, uint16_t pc, uint8_t f, uint16_t bc,
                                                    uint8_t a, uint16_t hl, bool blockSteps) {
    unsigned tStates = 0;
    for (unsigned n = 0; n < 0x10000; ++n) {
        uint8_t op = mem[pc], next = mem[uint16_t(pc + 1)];
        if (!((op == 0xDD || op == 0xFD) && (next == 0xDD || next == 0xFD || next == 0xED))) break;
        tStates += 4;
        pc = uint16_t(pc + 1);
    }
    return tStates + InstructionTStates(mem, pc, f, bc, a, hl, blockSteps);
}

}  // namespace z80
