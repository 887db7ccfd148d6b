// The flag rules of the Z80 core: small pure functions named after the
// operation, operands and the flag byte f in, result and new flag byte out.
// In f, bit 1 holds N while the program runs (the core splits it off into
// auxFlags whenever the registers leave the core). Everything is passed by
// value so that the interpreter's registers stay in machine registers.
//
// Rules that rebuild F write all eight bits, so bits 5 and 3 become 0; the
// other rules change only the bits they name. Deliberate simplifications
// against the real chip: OR and XOR set H like AND; SCF and CCF keep H and N;
// 16-bit ADD keeps H; 16-bit ADC and SBC take H from bit 3 of the low byte;
// SLL shifts in 0; DAA follows the Intel DAA and DAS algorithms.
#pragma once

#include <array>
#include <cstdint>

// The interpreter is one large function; the rules must be inlined into it
// even past the compiler's growth limits. constexpr: the pair tables
// (z80/pair_flags.h) are computed from them at compile time.
#define Z80_RULE constexpr inline __attribute__((always_inline))

namespace z80 {

constexpr uint8_t S = 0x80, Z = 0x40, H = 0x10, PV = 0x04, N = 0x02, C = 0x01;
constexpr uint8_t kBits53 = 0x28;

// S and Z of an 8-bit result, with and without its parity in P/V.
constexpr std::array<uint8_t, 256> kSzTable = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = uint8_t((v & 0x80) | (v == 0 ? Z : 0));
    return t;
}();
constexpr std::array<uint8_t, 256> kSzpTable = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned ones = 0;
        for (unsigned b = v; b; b >>= 1) ones += b & 1;
        t[v] = uint8_t(kSzTable[v] | ((ones & 1) ? 0 : PV));
    }
    return t;
}();

// The flags of INC and DEC of v, apart from C.
constexpr std::array<uint8_t, 256> kIncFlags = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = uint8_t(kSzTable[(v + 1) & 0xFF] | ((v & 0x0F) == 0x0F ? H : 0) | (v == 0x7F ? PV : 0));
    return t;
}();
constexpr std::array<uint8_t, 256> kDecFlags = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = uint8_t(kSzTable[(v - 1) & 0xFF] | ((v & 0x0F) == 0 ? H : 0) | (v == 0x80 ? PV : 0) | N);
    return t;
}();

// A rule's result and the new flag byte.
struct Result8 {
    uint8_t value, f;
};
struct Result16 {
    uint16_t value;
    uint8_t f;
};

// ---------------------------------------------------- 8-bit arithmetic ---

Z80_RULE Result8 Add8(uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned sum = a + b + carry;
    uint8_t r = uint8_t(sum);
    uint8_t f = uint8_t(kSzTable[r]
                | ((a ^ b ^ r) & H)
                | ((((a ^ r) & (b ^ r)) >> 5) & PV)
                | (sum >> 8));
    return {r, f};
}
Z80_RULE Result8 Adc8(uint8_t f, uint8_t a, uint8_t b) { return Add8(a, b, f & C); }

Z80_RULE Result8 Sub8(uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned diff = a - b - carry;
    uint8_t r = uint8_t(diff);
    uint8_t f = uint8_t(kSzTable[r]
                | ((a ^ b ^ r) & H)
                | ((((a ^ b) & (a ^ r)) >> 5) & PV)
                | N
                | ((diff >> 8) & C));
    return {r, f};
}
Z80_RULE Result8 Sbc8(uint8_t f, uint8_t a, uint8_t b) { return Sub8(a, b, f & C); }

// OR and XOR set H as AND does.
Z80_RULE Result8 And8(uint8_t a, uint8_t b) { uint8_t r = a & b; return {r, uint8_t(kSzpTable[r] | H)}; }
Z80_RULE Result8 Xor8(uint8_t a, uint8_t b) { uint8_t r = a ^ b; return {r, uint8_t(kSzpTable[r] | H)}; }
Z80_RULE Result8 Or8(uint8_t a, uint8_t b) { uint8_t r = a | b; return {r, uint8_t(kSzpTable[r] | H)}; }

// The eight operations of the 80h-BFh group, in opcode order (bits 5-3).
// CP returns A unchanged.
Z80_RULE Result8 Alu8(unsigned operation, uint8_t f, uint8_t a, uint8_t b) {
    switch (operation) {
    case 0: return Add8(a, b);
    case 1: return Adc8(f, a, b);
    case 2: return Sub8(a, b);
    case 3: return Sbc8(f, a, b);
    case 4: return And8(a, b);
    case 5: return Xor8(a, b);
    case 6: return Or8(a, b);
    default: return {a, Sub8(a, b).f};
    }
}

// INC: H when the low four bits of v are 1111, P/V when v was 7Fh.
Z80_RULE Result8 Inc8(uint8_t f, uint8_t v) { return {uint8_t(v + 1), uint8_t((f & C) | kIncFlags[v])}; }
// DEC: H when the low four bits of v are 0000, P/V when v was 80h.
Z80_RULE Result8 Dec8(uint8_t f, uint8_t v) { return {uint8_t(v - 1), uint8_t((f & C) | kDecFlags[v])}; }

Z80_RULE Result8 Neg8(uint8_t a) {
    uint8_t r = uint8_t(0 - a);
    return {r, uint8_t(kSzTable[r] | ((a ^ r) & H) | (a == 0x80 ? PV : 0) | N | (a != 0 ? C : 0))};
}

// --------------------------------------------------- 16-bit arithmetic ---

// Changes only C and N; H, S, Z, P/V and bits 5 and 3 stay.
Z80_RULE Result16 Add16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b;
    return {uint16_t(sum), uint8_t((f & ~(N | C)) | (sum >> 16))};
}
// H comes from bit 3 of the low byte, not from bit 11.
Z80_RULE Result16 Adc16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b + (f & C);
    uint16_t r = uint16_t(sum);
    return {r, uint8_t(((r >> 8) & S)
                | (r == 0 ? Z : 0)
                | ((a ^ b ^ r) & H)
                | ((((a ^ r) & (b ^ r)) >> 13) & PV)
                | (sum >> 16))};
}
Z80_RULE Result16 Sbc16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned diff = unsigned(a) - b - (f & C);
    uint16_t r = uint16_t(diff);
    return {r, uint8_t(((r >> 8) & S)
                | (r == 0 ? Z : 0)
                | ((a ^ b ^ r) & H)
                | ((((a ^ b) & (a ^ r)) >> 13) & PV)
                | N
                | ((diff >> 16) & C))};
}

// ------------------------------------------ accumulator and flag rules ---

// RLCA, RRCA, RLA, RRA: H and N 0, S, Z and P/V kept, bits 5 and 3 cleared.
Z80_RULE Result8 Rlca(uint8_t f, uint8_t a) {
    return {uint8_t(a << 1 | a >> 7), uint8_t((f & (S | Z | PV)) | (a >> 7))};
}
Z80_RULE Result8 Rrca(uint8_t f, uint8_t a) {
    return {uint8_t(a >> 1 | a << 7), uint8_t((f & (S | Z | PV)) | (a & C))};
}
Z80_RULE Result8 Rla(uint8_t f, uint8_t a) {
    return {uint8_t(a << 1 | (f & C)), uint8_t((f & (S | Z | PV)) | (a >> 7))};
}
Z80_RULE Result8 Rra(uint8_t f, uint8_t a) {
    return {uint8_t(a >> 1 | (f & C) << 7), uint8_t((f & (S | Z | PV)) | (a & C))};
}

Z80_RULE Result8 Cpl(uint8_t f, uint8_t a) { return {uint8_t(~a), uint8_t(f | H | N)}; }
Z80_RULE uint8_t Scf(uint8_t f, uint8_t /*a*/) { return f | C; }
Z80_RULE uint8_t Ccf(uint8_t f, uint8_t /*a*/) { return f ^ C; }

// Intel's DAA after an addition (N = 0) and DAS after a subtraction (N = 1).
// H is 1 whenever the low digit was corrected.
Z80_RULE Result8 Daa(uint8_t f, uint8_t a) {
    unsigned r = a;
    unsigned h = 0, c = f & C;
    bool lowDigit = (a & 0x0F) > 9 || (f & H);
    bool highDigit = a > 0x99 || (f & C);
    if (!(f & N)) {
        if (lowDigit) { r += 0x06; h = H; }
        if (highDigit) { r += 0x60; c = C; } else c = 0;
    } else {
        if (lowDigit) { r -= 0x06; h = H; if (a < 0x06) c = C; }
        if (highDigit) { r -= 0x60; c = C; }
    }
    uint8_t result = uint8_t(r);
    return {result, uint8_t(kSzpTable[result] | h | (f & N) | c)};
}

// ------------------------------------------------------- CB operations ---

// BIT b: Z and P/V from the tested bit, S only for bit 7 set, H 1, N 0.
Z80_RULE uint8_t Bit(uint8_t f, unsigned bit, uint8_t v) {
    bool set = v & (1u << bit);
    return uint8_t((f & C) | H | (set ? 0 : Z | PV) | (bit == 7 && set ? S : 0));
}

// Rotates and shifts, by bits 5-3 of the CB operation byte. SLL (6) is SLA.
Z80_RULE Result8 Shift(uint8_t f, unsigned kind, uint8_t v) {
    uint8_t r, carry;
    switch (kind) {
    case 0: r = uint8_t(v << 1 | v >> 7); carry = v >> 7; break;             // RLC
    case 1: r = uint8_t(v >> 1 | v << 7); carry = v & 1; break;              // RRC
    case 2: r = uint8_t(v << 1 | (f & C)); carry = v >> 7; break;            // RL
    case 3: r = uint8_t(v >> 1 | (f & C) << 7); carry = v & 1; break;        // RR
    case 4: case 6: r = uint8_t(v << 1); carry = v >> 7; break;              // SLA, SLL
    case 5: r = uint8_t((v >> 1) | (v & 0x80)); carry = v & 1; break;        // SRA
    default: r = uint8_t(v >> 1); carry = v & 1; break;                      // SRL
    }
    return {r, uint8_t(kSzpTable[r] | carry)};
}

// One of the 32 operations of the CB space (bits 7-3 of the operation
// byte) on v; BIT returns v unchanged.
Z80_RULE Result8 CbOperation(uint8_t f, unsigned operation, uint8_t v) {
    unsigned bit = operation & 7;
    switch (operation >> 3) {
    case 0: return Shift(f, bit, v);
    case 1: return {v, Bit(f, bit, v)};
    case 2: return {uint8_t(v & ~(1u << bit)), f};
    default: return {uint8_t(v | (1u << bit)), f};
    }
}

}  // namespace z80
