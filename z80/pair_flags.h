// The flags of ADD, SUB and CP for every pair of operands, indexed by
// the accumulator in the high byte and the operand in the low byte: one load
// instead of the rule's arithmetic in the most frequent ALU instructions of
// the Z80 core. Computed by the compiler from the rules themselves
// (z80/flags.h, z80/exact_flags.h), so that they cost nothing at start and
// only the pages a program touches are read in.
#pragma once

#include <cstdint>

struct PairFlags {
    uint8_t add[0x10000], sub[0x10000];
};

// Hidden: the core addresses them directly rather than through the GOT.
namespace z80 {
extern const PairFlags designPairFlags __attribute__((visibility("hidden")));
}
namespace z80exact {
extern const PairFlags exactPairFlags __attribute__((visibility("hidden")));
// The exact core's CP: the flags of SUB with bits 5 and 3 of the operand.
struct CpFlags {
    uint8_t f[0x10000];
};
extern const CpFlags exactCpFlags __attribute__((visibility("hidden")));
}
