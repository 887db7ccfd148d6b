// T-states of the Intel 8080 instructions (Intel's data sheet), for the timed
// variants of minnow's core (CPM_MHZ).
#pragma once

#include <cstdint>

namespace i8080 {

// T-states by opcode; a conditional CALL or RET counts its untaken way here.
struct TStateTable {
    uint8_t tStates[256];
    constexpr TStateTable() : tStates() {
        for (unsigned op = 0; op < 256; ++op) tStates[op] = Of(op);
    }
    static constexpr uint8_t Of(unsigned op) {
        unsigned z = op & 7, y = (op >> 3) & 7, odd = y & 1;
        switch (op >> 6) {
        case 0:
            switch (z) {
            case 0: return 4;                                  // NOP (and its aliases)
            case 1: return 10;                                 // LXI, DAD
            case 2: return y < 4 ? 7 : y < 6 ? 16 : 13;        // STAX/LDAX, SHLD/LHLD, STA/LDA
            case 3: return 5;                                  // INX, DCX
            case 4: case 5: return y == 6 ? 10 : 5;            // INR, DCR
            case 6: return y == 6 ? 10 : 7;                    // MVI
            default: return 4;                                 // rotates, DAA, CMA, STC, CMC
            }
        case 1:
            if (op == 0x76) return 7;                          // HLT
            return (z == 6 || y == 6) ? 7 : 5;                 // MOV
        case 2: return z == 6 ? 7 : 4;                         // ALU r, ALU M
        default:
            switch (z) {
            case 0: return 5;                                  // Rcc, not taken
            case 1: return !odd ? 10 : (op == 0xE9 || op == 0xF9) ? 5 : 10;  // POP; RET, PCHL, SPHL
            case 2: return 10;                                 // Jcc
            case 3: return op == 0xE3 ? 18 : (op == 0xEB || op == 0xF3 || op == 0xFB) ? 4 : 10;
            case 4: return 11;                                 // Ccc, not taken
            case 5: return !odd ? 11 : 17;                     // PUSH; CALL (and its aliases)
            case 6: return 7;                                  // ALU n
            default: return 11;                                // RST
            }
        }
    }
};
inline constexpr TStateTable kTStates;

// The T-states of the instruction at pc with flags f: a conditional CALL or
// RET takes 6 more when its condition holds.
inline unsigned TStatesAt(const uint8_t* mem, uint16_t pc, uint8_t f) {
    uint8_t op = mem[pc];
    unsigned t = kTStates.tStates[op];
    if ((op & 0xC3) == 0xC0) {  // Rcc or Ccc
        static constexpr uint8_t kConditionFlag[4] = {0x40, 0x01, 0x04, 0x80};  // Z, CY, P, S
        unsigned y = (op >> 3) & 7;
        bool set = (f & kConditionFlag[y >> 1]) != 0;
        if (set == bool(y & 1)) t += 6;
    }
    return t;
}

}  // namespace i8080
