// The 8080 flag rules: one small function per operation, operands in, result
// out, the new flags written to f.
//
// F layout: S (bit 7), Z (bit 6), AC (bit 4), P (bit 2, always parity),
// CY (bit 0). An operation that rebuilds F writes bits 5 and 3 as 0; the
// others leave them as POP PSW put them. Bit 1 is never kept in F: it rides in
// auxFlags bit 2 between POP PSW and PUSH PSW.
//
// Deliberate differences from the silicon, kept as this system's behaviour:
// SUB, SBB and CMP take AC from the borrow out of bit 3 (the chip inverts
// it), ANA sets AC to 1, DCR sets AC when the low digit of the operand was 0,
// and DAA sets AC whenever it corrects the low digit. The chip's own rules for
// these four are in namespace i8080::chip (the exact variant, the default).
#pragma once

#include <cstdint>

// The interpreter is one large function: the rules must be inlined into it
// even past the compiler's growth limits (an out-of-line call spills the
// working registers around every compare).
#define I8080_RULE inline __attribute__((always_inline))

namespace i8080 {

constexpr uint8_t kS = 0x80, kZ = 0x40, kAC = 0x10, kP = 0x04, kCY = 0x01;

// S, Z and P of an 8-bit result, indexed by the result.
struct SzpTable {
    uint8_t flags[256];
    constexpr SzpTable() : flags() {
        for (unsigned r = 0; r < 256; ++r) {
            unsigned ones = 0;
            for (unsigned v = r; v; v >>= 1) ones += v & 1;
            flags[r] = uint8_t((r & kS) | (r == 0 ? kZ : 0) | ((ones & 1) ? 0 : kP));
        }
    }
};
inline constexpr SzpTable szp;

// ADD, ADC (carry 0 or 1).
I8080_RULE uint8_t Add(uint8_t& f, uint8_t a, uint8_t b, unsigned carry) {
    unsigned sum = a + b + carry;
    uint8_t r = uint8_t(sum);
    f = uint8_t(szp.flags[r] | ((a ^ b ^ r) & kAC) | (sum >> 8));
    return r;
}

// SUB, SBC, CP (carry 0 or 1): CY is the borrow, AC the borrow out of bit 3.
I8080_RULE uint8_t Sub(uint8_t& f, uint8_t a, uint8_t b, unsigned carry) {
    unsigned difference = unsigned(a) - b - carry;
    uint8_t r = uint8_t(difference);
    f = uint8_t(szp.flags[r] | ((a ^ b ^ r) & kAC) | ((difference >> 8) & kCY));
    return r;
}

I8080_RULE uint8_t And(uint8_t& f, uint8_t a, uint8_t b) {
    uint8_t r = a & b;
    f = uint8_t(szp.flags[r] | kAC);
    return r;
}

I8080_RULE uint8_t Xor(uint8_t& f, uint8_t a, uint8_t b) {
    uint8_t r = a ^ b;
    f = szp.flags[r];
    return r;
}

I8080_RULE uint8_t Or(uint8_t& f, uint8_t a, uint8_t b) {
    uint8_t r = a | b;
    f = szp.flags[r];
    return r;
}

// INC and DEC keep CY.
I8080_RULE uint8_t Inc(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v + 1);
    f = uint8_t((f & kCY) | szp.flags[r] | ((v & 0x0F) == 0x0F ? kAC : 0));
    return r;
}

I8080_RULE uint8_t Dec(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    f = uint8_t((f & kCY) | szp.flags[r] | ((v & 0x0F) == 0 ? kAC : 0));
    return r;
}

// ADD HL,rr: only CY changes.
I8080_RULE uint16_t AddWord(uint8_t& f, uint16_t a, uint16_t b) {
    unsigned sum = unsigned(a) + b;
    f = uint8_t((f & ~kCY) | (sum >> 16));
    return uint16_t(sum);
}

// The accumulator rotates rebuild F but keep S, Z, AC and P.
constexpr uint8_t kRotateKeeps = kS | kZ | kAC | kP;

I8080_RULE uint8_t Rlca(uint8_t& f, uint8_t a) {
    unsigned out = a >> 7;
    f = uint8_t((f & kRotateKeeps) | out);
    return uint8_t(a << 1 | out);
}

I8080_RULE uint8_t Rrca(uint8_t& f, uint8_t a) {
    unsigned out = a & 1;
    f = uint8_t((f & kRotateKeeps) | out);
    return uint8_t(a >> 1 | out << 7);
}

I8080_RULE uint8_t Rla(uint8_t& f, uint8_t a) {
    unsigned in = f & kCY;
    f = uint8_t((f & kRotateKeeps) | (a >> 7));
    return uint8_t(a << 1 | in);
}

I8080_RULE uint8_t Rra(uint8_t& f, uint8_t a) {
    unsigned in = f & kCY;
    f = uint8_t((f & kRotateKeeps) | (a & 1));
    return uint8_t(a >> 1 | in << 7);
}

// DAA after an addition (the 8080 has no subtraction form).
I8080_RULE uint8_t Daa(uint8_t& f, uint8_t a) {
    uint8_t r = a;
    uint8_t newF = 0;
    if ((a & 0x0F) > 9 || (f & kAC)) {
        r = uint8_t(r + 0x06);
        newF |= kAC;
    }
    if (a > 0x99 || (f & kCY)) {
        r = uint8_t(r + 0x60);
        newF |= kCY;
    }
    f = uint8_t(newF | szp.flags[r]);
    return r;
}

// The chip's rules where they differ from the ones above. The 8080 subtracts
// by adding the complement, so AC is the carry out of bit 3 of that sum.
namespace chip {

// SUB, SBB, CMP: AC is set when no borrow leaves the low digit.
I8080_RULE uint8_t Sub(uint8_t& f, uint8_t a, uint8_t b, unsigned carry) {
    unsigned difference = unsigned(a) - b - carry;
    uint8_t r = uint8_t(difference);
    f = uint8_t(szp.flags[r] | (~(a ^ b ^ r) & kAC) | ((difference >> 8) & kCY));
    return r;
}

// ANA: AC is bit 3 of the OR of the operands.
I8080_RULE uint8_t And(uint8_t& f, uint8_t a, uint8_t b) {
    uint8_t r = a & b;
    f = uint8_t(szp.flags[r] | ((a | b) << 1 & kAC));
    return r;
}

// DCR adds FFh: AC unless the low digit was 0.
I8080_RULE uint8_t Dec(uint8_t& f, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    f = uint8_t((f & kCY) | szp.flags[r] | ((v & 0x0F) != 0 ? kAC : 0));
    return r;
}

// DAA adds 06h, 60h or 66h; AC is the carry out of bit 3 of that addition,
// CY is set by the high correction and otherwise kept.
I8080_RULE uint8_t Daa(uint8_t& f, uint8_t a) {
    uint8_t correction = 0;
    uint8_t carry = f & kCY;
    if ((a & 0x0F) > 9 || (f & kAC)) correction |= 0x06;
    if (a > 0x99 || carry) {
        correction |= 0x60;
        carry = kCY;
    }
    uint8_t r = uint8_t(a + correction);
    f = uint8_t(szp.flags[r] | ((a ^ correction ^ r) & kAC) | carry);
    return r;
}

}  // namespace chip

}  // namespace i8080
