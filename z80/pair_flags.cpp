/*
 * Runs each flag rule over all 65536 accumulator and operand pairs at compile time and keeps only
 * the flag byte. The design and exact cores each get an ADD and a SUB table. The exact core also
 * gets a CP table, because its CP takes bits 5 and 3 from the operand rather than from the result.
 */
#include "z80/pair_flags.h"

#include "z80/exact_flags.h"

namespace {

template <class Add, class Sub>
constexpr PairFlags MakePairFlags(Add add, Sub sub) {
    PairFlags t{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            // The accumulator goes in the high byte of the index and the operand in the low byte,
            // so a=12h and b=34h land at 1234h.
            t.add[a << 8 | b] = add(uint8_t(a), uint8_t(b)).f;
            t.sub[a << 8 | b] = sub(uint8_t(a), uint8_t(b)).f;
        }
    return t;
}

}  // namespace

// constinit makes the build fail if a rule cannot be evaluated at compile time, instead of leaving
// the work to startup.
alignas(64) constinit const PairFlags z80::designPairFlags =
    MakePairFlags([](uint8_t a, uint8_t b) { return z80::Add8(a, b); },
                  [](uint8_t a, uint8_t b) { return z80::Sub8(a, b); });
alignas(64) constinit const PairFlags z80exact::exactPairFlags =
    MakePairFlags([](uint8_t a, uint8_t b) { return z80exact::Add8(a, b); },
                  [](uint8_t a, uint8_t b) { return z80exact::Sub8(a, b); });

alignas(64) constinit const z80exact::CpFlags z80exact::exactCpFlags = [] {
    z80exact::CpFlags t{};
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) t.f[a << 8 | b] = z80exact::Cp8(uint8_t(a), uint8_t(b));
    return t;
}();
