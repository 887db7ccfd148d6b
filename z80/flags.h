// The flag rules of the Z80 core: small pure functions named after the
// operation, operands in, result out. Each takes the working flag byte f, in
// which bit 1 holds N while the program runs (the core splits it off into
// auxFlags whenever the registers leave the core).
//
// Rules that rebuild F write all eight bits, so bits 5 and 3 become 0; the
// other rules change only the bits they name. Deliberate simplifications
// against the real chip: OR and XOR set H like AND; SCF and CCF keep H and N;
// 16-bit ADD keeps H; 16-bit ADC and SBC take H from bit 3 of the low byte;
// SLL shifts in 0; DAA follows the Intel DAA and DAS algorithms.
#pragma once

#include <array>
#include <cstdint>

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

inline uint8_t Parity(uint8_t v) { return kSzpTable[v] & PV; }

// ---------------------------------------------------- 8-bit arithmetic ---

inline uint8_t Add8(uint8_t& f, uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned sum = a + b + carry;
    uint8_t r = uint8_t(sum);
    f = uint8_t(kSzTable[r]
                | ((a ^ b ^ r) & H)
                | ((((a ^ r) & (b ^ r)) >> 5) & PV)
                | (sum >> 8));
    return r;
}
inline uint8_t Adc8(uint8_t& f, uint8_t a, uint8_t b) { return Add8(f, a, b, f & C); }

inline uint8_t Sub8(uint8_t& f, uint8_t a, uint8_t b, unsigned carry = 0) {
    unsigned diff = a - b - carry;
    uint8_t r = uint8_t(diff);
    f = uint8_t(kSzTable[r]
                | ((a ^ b ^ r) & H)
                | ((((a ^ b) & (a ^ r)) >> 5) & PV)
                | N
                | ((diff >> 8) & C));
    return r;
}
inline uint8_t Sbc8(uint8_t& f, uint8_t a, uint8_t b) { return Sub8(f, a, b, f & C); }

// OR and XOR set H as AND does.
inline uint8_t And8(uint8_t& f, uint8_t a, uint8_t b) { uint8_t r = a & b; f = kSzpTable[r] | H; return r; }
inline uint8_t Xor8(uint8_t& f, uint8_t a, uint8_t b) { uint8_t r = a ^ b; f = kSzpTable[r] | H; return r; }
inline uint8_t Or8(uint8_t& f, uint8_t a, uint8_t b) { uint8_t r = a | b; f = kSzpTable[r] | H; return r; }

// The eight operations of the 80h-BFh group, in opcode order (bits 5-3).
// CP returns A unchanged.
inline uint8_t Alu8(unsigned operation, uint8_t& f, uint8_t a, uint8_t b) {
    switch (operation) {
    case 0: return Add8(f, a, b);
    case 1: return Adc8(f, a, b);
    case 2: return Sub8(f, a, b);
    case 3: return Sbc8(f, a, b);
    case 4: return And8(f, a, b);
    case 5: return Xor8(f, a, b);
    case 6: return Or8(f, a, b);
    default: Sub8(f, a, b); return a;
    }
}

inline uint8_t Inc8(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v + 1);
    f = uint8_t((f & C) | kSzTable[r] | ((v & 0x0F) == 0x0F ? H : 0) | (v == 0x7F ? PV : 0));
    return r;
}
inline uint8_t Dec8(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    f = uint8_t((f & C) | kSzTable[r] | ((v & 0x0F) == 0 ? H : 0) | (v == 0x80 ? PV : 0) | N);
    return r;
}

inline uint8_t Neg8(uint8_t& f, uint8_t a) {
    uint8_t r = uint8_t(0 - a);
    f = uint8_t(kSzTable[r] | ((a ^ r) & H) | (a == 0x80 ? PV : 0) | N | (a != 0 ? C : 0));
    return r;
}

// --------------------------------------------------- 16-bit arithmetic ---

// Changes only C and N; H, S, Z, P/V and bits 5 and 3 stay.
inline uint16_t Add16(uint8_t& f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b;
    f = uint8_t((f & ~(N | C)) | (sum >> 16));
    return uint16_t(sum);
}
// H comes from bit 3 of the low byte, not from bit 11.
inline uint16_t Adc16(uint8_t& f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b + (f & C);
    uint16_t r = uint16_t(sum);
    f = uint8_t(((r >> 8) & S)
                | (r == 0 ? Z : 0)
                | ((a ^ b ^ r) & H)
                | ((((a ^ r) & (b ^ r)) >> 13) & PV)
                | (sum >> 16));
    return r;
}
inline uint16_t Sbc16(uint8_t& f, uint16_t a, uint16_t b) {
    unsigned diff = unsigned(a) - b - (f & C);
    uint16_t r = uint16_t(diff);
    f = uint8_t(((r >> 8) & S)
                | (r == 0 ? Z : 0)
                | ((a ^ b ^ r) & H)
                | ((((a ^ b) & (a ^ r)) >> 13) & PV)
                | N
                | ((diff >> 16) & C));
    return r;
}

// ------------------------------------------ accumulator and flag rules ---

// RLCA, RRCA, RLA, RRA: H and N 0, S, Z and P/V kept, bits 5 and 3 cleared.
inline uint8_t Rlca(uint8_t& f, uint8_t a) {
    f = uint8_t((f & (S | Z | PV)) | (a >> 7));
    return uint8_t(a << 1 | a >> 7);
}
inline uint8_t Rrca(uint8_t& f, uint8_t a) {
    f = uint8_t((f & (S | Z | PV)) | (a & C));
    return uint8_t(a >> 1 | a << 7);
}
inline uint8_t Rla(uint8_t& f, uint8_t a) {
    uint8_t r = uint8_t(a << 1 | (f & C));
    f = uint8_t((f & (S | Z | PV)) | (a >> 7));
    return r;
}
inline uint8_t Rra(uint8_t& f, uint8_t a) {
    uint8_t r = uint8_t(a >> 1 | (f & C) << 7);
    f = uint8_t((f & (S | Z | PV)) | (a & C));
    return r;
}

inline uint8_t Cpl(uint8_t& f, uint8_t a) { f |= H | N; return uint8_t(~a); }
inline void Scf(uint8_t& f) { f |= C; }
inline void Ccf(uint8_t& f) { f ^= C; }

// Intel's DAA after an addition (N = 0) and DAS after a subtraction (N = 1).
// H is 1 whenever the low digit was corrected.
inline uint8_t Daa(uint8_t& f, uint8_t a) {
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
    f = uint8_t(kSzpTable[result] | h | (f & N) | c);
    return result;
}

// ------------------------------------------------------- CB operations ---

// BIT b: Z and P/V from the tested bit, S only for bit 7 set, H 1, N 0.
inline void Bit(uint8_t& f, unsigned bit, uint8_t v) {
    bool set = v & (1u << bit);
    f = uint8_t((f & C) | H | (set ? 0 : Z | PV) | (bit == 7 && set ? S : 0));
}

// Rotates and shifts, by bits 5-3 of the CB operation byte. SLL (6) is SLA.
inline uint8_t Shift(uint8_t& f, unsigned kind, uint8_t v) {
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
    f = uint8_t(kSzpTable[r] | carry);
    return r;
}

// One of the 32 operations of the CB space (bits 7-3 of the operation
// byte) on v; returns the new value (BIT returns v unchanged).
inline uint8_t CbOperation(uint8_t& f, unsigned operation, uint8_t v) {
    unsigned bit = operation & 7;
    switch (operation >> 3) {
    case 0: return Shift(f, bit, v);
    case 1: Bit(f, bit, v); return v;
    case 2: return uint8_t(v & ~(1u << bit));
    default: return uint8_t(v | (1u << bit));
    }
}

}  // namespace z80
