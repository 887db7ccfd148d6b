// The flag rules of the exact Z80 core (the default): the same functions
// as z80/flags.h, with the real chip's results. Bits 5 and 3 of F are copied
// from the result (or, where the chip does so, from the operand or from the
// internal address register), OR and XOR clear H, SCF and CCF take bits 5
// and 3 from A, 16-bit arithmetic carries H out of bit 11, SLL shifts in 1
// and DAA corrects as the chip does.
#pragma once

#include "z80/flags.h"

namespace z80exact {

using z80::C;
using z80::H;
using z80::kBits53;
using z80::N;
using z80::PV;
using z80::Result16;
using z80::Result8;
using z80::S;
using z80::Z;

constexpr uint8_t F5 = 0x20, F3 = 0x08;

// S, Z and bits 5 and 3 of an 8-bit result, with and without its parity.
constexpr std::array<uint8_t, 256> kSzTable = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = uint8_t((v & (S | kBits53)) | (v == 0 ? Z : 0));
    return t;
}();
constexpr std::array<uint8_t, 256> kSzpTable = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = uint8_t(kSzTable[v] | (z80::kSzpTable[v] & PV));
    return t;
}();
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

// ---------------------------------------------------- 8-bit arithmetic ---

Z80_RULE Result8 Add8(uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned sum = a + b + carry;
    uint8_t r = uint8_t(sum);
    return {r, uint8_t(kSzTable[r] | ((a ^ b ^ r) & H) | ((((a ^ r) & (b ^ r)) >> 5) & PV) | (sum >> 8))};
}
Z80_RULE Result8 Adc8(uint8_t f, uint8_t a, uint8_t b) { return Add8(a, b, f & C); }

Z80_RULE Result8 Sub8(uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned diff = a - b - carry;
    uint8_t r = uint8_t(diff);
    return {r, uint8_t(kSzTable[r] | ((a ^ b ^ r) & H) | ((((a ^ b) & (a ^ r)) >> 5) & PV) | N |
                       ((diff >> 8) & C))};
}
Z80_RULE Result8 Sbc8(uint8_t f, uint8_t a, uint8_t b) { return Sub8(a, b, f & C); }

// CP: the flags of SUB, but bits 5 and 3 from the operand.
Z80_RULE uint8_t Cp8(uint8_t a, uint8_t b) { return uint8_t((Sub8(a, b).f & ~kBits53) | (b & kBits53)); }

Z80_RULE Result8 And8(uint8_t a, uint8_t b) { uint8_t r = a & b; return {r, uint8_t(kSzpTable[r] | H)}; }
Z80_RULE Result8 Xor8(uint8_t a, uint8_t b) { uint8_t r = a ^ b; return {r, kSzpTable[r]}; }
Z80_RULE Result8 Or8(uint8_t a, uint8_t b) { uint8_t r = a | b; return {r, kSzpTable[r]}; }

Z80_RULE Result8 Alu8(unsigned operation, uint8_t f, uint8_t a, uint8_t b) {
    switch (operation) {
    case 0: return Add8(a, b);
    case 1: return Adc8(f, a, b);
    case 2: return Sub8(a, b);
    case 3: return Sbc8(f, a, b);
    case 4: return And8(a, b);
    case 5: return Xor8(a, b);
    case 6: return Or8(a, b);
    default: return {a, Cp8(a, b)};
    }
}

Z80_RULE Result8 Inc8(uint8_t f, uint8_t v) { return {uint8_t(v + 1), uint8_t((f & C) | kIncFlags[v])}; }
Z80_RULE Result8 Dec8(uint8_t f, uint8_t v) { return {uint8_t(v - 1), uint8_t((f & C) | kDecFlags[v])}; }
Z80_RULE Result8 Neg8(uint8_t a) { return Sub8(0, a); }

// --------------------------------------------------- 16-bit arithmetic ---

// H is the carry out of bit 11; bits 5 and 3 come from the high byte.
Z80_RULE Result16 Add16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b;
    uint16_t r = uint16_t(sum);
    return {r, uint8_t((f & (S | Z | PV)) | (((a ^ b ^ r) >> 8) & H) | ((r >> 8) & kBits53) | (sum >> 16))};
}
Z80_RULE Result16 Adc16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b + (f & C);
    uint16_t r = uint16_t(sum);
    return {r, uint8_t(((r >> 8) & (S | kBits53)) | (r == 0 ? Z : 0) | (((a ^ b ^ r) >> 8) & H) |
                       ((((a ^ r) & (b ^ r)) >> 13) & PV) | (sum >> 16))};
}
Z80_RULE Result16 Sbc16(uint8_t f, uint16_t a, uint16_t b) {
    unsigned diff = unsigned(a) - b - (f & C);
    uint16_t r = uint16_t(diff);
    return {r, uint8_t(((r >> 8) & (S | kBits53)) | (r == 0 ? Z : 0) | (((a ^ b ^ r) >> 8) & H) |
                       ((((a ^ b) & (a ^ r)) >> 13) & PV) | N | ((diff >> 16) & C))};
}

// ------------------------------------------ accumulator and flag rules ---

Z80_RULE Result8 Rlca(uint8_t f, uint8_t a) {
    uint8_t r = uint8_t(a << 1 | a >> 7);
    return {r, uint8_t((f & (S | Z | PV)) | (r & kBits53) | (a >> 7))};
}
Z80_RULE Result8 Rrca(uint8_t f, uint8_t a) {
    uint8_t r = uint8_t(a >> 1 | a << 7);
    return {r, uint8_t((f & (S | Z | PV)) | (r & kBits53) | (a & C))};
}
Z80_RULE Result8 Rla(uint8_t f, uint8_t a) {
    uint8_t r = uint8_t(a << 1 | (f & C));
    return {r, uint8_t((f & (S | Z | PV)) | (r & kBits53) | (a >> 7))};
}
Z80_RULE Result8 Rra(uint8_t f, uint8_t a) {
    uint8_t r = uint8_t(a >> 1 | (f & C) << 7);
    return {r, uint8_t((f & (S | Z | PV)) | (r & kBits53) | (a & C))};
}

Z80_RULE Result8 Cpl(uint8_t f, uint8_t a) {
    uint8_t r = uint8_t(~a);
    return {r, uint8_t((f & (S | Z | PV | C)) | H | N | (r & kBits53))};
}
Z80_RULE uint8_t Scf(uint8_t f, uint8_t a) { return uint8_t((f & (S | Z | PV)) | C | (a & kBits53)); }
// CCF: H takes the old carry.
Z80_RULE uint8_t Ccf(uint8_t f, uint8_t a) {
    return uint8_t((f & (S | Z | PV)) | ((f & C) ? H : 0) | ((f & C) ^ C) | (a & kBits53));
}

Z80_RULE Result8 Daa(uint8_t f, uint8_t a) {
    uint8_t low = a & 0x0F, correction = 0, carry = f & C;
    if ((f & H) || low > 9) correction = 0x06;
    if (carry || a > 0x99) { correction |= 0x60; carry = C; }
    uint8_t r, h;
    if (f & N) {
        r = uint8_t(a - correction);
        h = ((f & H) && low < 6) ? H : 0;
    } else {
        r = uint8_t(a + correction);
        h = low > 9 ? H : 0;
    }
    return {r, uint8_t(kSzpTable[r] | h | (f & N) | carry)};
}

// ------------------------------------------------------- CB operations ---

// BIT b: bits 5 and 3 come from `hidden`: the register tested, or for the
// memory forms the high byte of the internal address register.
Z80_RULE uint8_t Bit(uint8_t f, unsigned bit, uint8_t v, uint8_t hidden) {
    bool set = v & (1u << bit);
    return uint8_t((f & C) | H | (set ? 0 : Z | PV) | (bit == 7 && set ? S : 0) | (hidden & kBits53));
}

Z80_RULE Result8 Shift(uint8_t f, unsigned kind, uint8_t v) {
    uint8_t r, carry;
    switch (kind) {
    case 0: r = uint8_t(v << 1 | v >> 7); carry = v >> 7; break;        // RLC
    case 1: r = uint8_t(v >> 1 | v << 7); carry = v & 1; break;         // RRC
    case 2: r = uint8_t(v << 1 | (f & C)); carry = v >> 7; break;       // RL
    case 3: r = uint8_t(v >> 1 | (f & C) << 7); carry = v & 1; break;   // RR
    case 4: r = uint8_t(v << 1); carry = v >> 7; break;                 // SLA
    case 5: r = uint8_t((v >> 1) | (v & 0x80)); carry = v & 1; break;   // SRA
    case 6: r = uint8_t(v << 1 | 1); carry = v >> 7; break;             // SLL
    default: r = uint8_t(v >> 1); carry = v & 1; break;                 // SRL
    }
    return {r, uint8_t(kSzpTable[r] | carry)};
}

Z80_RULE Result8 CbOperation(uint8_t f, unsigned operation, uint8_t v, uint8_t hidden) {
    unsigned bit = operation & 7;
    switch (operation >> 3) {
    case 0: return Shift(f, bit, v);
    case 1: return {v, Bit(f, bit, v, hidden)};
    case 2: return {uint8_t(v & ~(1u << bit)), f};
    default: return {uint8_t(v | (1u << bit)), f};
    }
}

}  // namespace z80exact
