// The exact variant (the default) against the design core: the chip's own
// flags exactly where the designed rules differ, the same results elsewhere.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

using namespace i8080test;

namespace {

struct FlagCase {
    const char* what;
    std::vector<uint8_t> code;  // followed by HALT
    uint8_t a, b, f;            // A, B and F before
    uint8_t designF, exactF;    // F after (bit 1 not part of F)
};

// S Z - AC - P - CY: 80h 40h 10h 04h 01h.
const FlagCase kFlagCases[] = {
    {"SUB B without a borrow from bit 4: AC on the chip", {0x90}, 0x15, 0x01, 0x00, 0x04, 0x14},
    {"SUB B with a borrow from bit 4: AC off on the chip", {0x90}, 0x10, 0x01, 0x00, 0x14, 0x04},
    {"SBB B with carry", {0x98}, 0x10, 0x00, 0x01, 0x14, 0x04},
    {"CMP B, equal", {0xB8}, 0x42, 0x42, 0x00, 0x44, 0x54},
    {"SUI 01h", {0xD6, 0x01}, 0x15, 0x00, 0x00, 0x04, 0x14},
    {"ANA B: AC is bit 3 of A OR B", {0xA0}, 0xF0, 0xF0, 0x00, 0x94, 0x84},
    {"ANA B: bit 3 set in B", {0xA0}, 0xF0, 0x08, 0x00, 0x54, 0x54},
    {"ANI 0Fh: bit 3 set in the operand", {0xE6, 0x0F}, 0xF0, 0x00, 0x00, 0x54, 0x54},
    {"DCR B from x0h: AC off on the chip", {0x05}, 0x00, 0x10, 0x01, 0x15, 0x05},
    {"DCR B from x1h: AC on the chip", {0x05}, 0x00, 0x11, 0x00, 0x00, 0x10},
    {"DAA with AC and a low digit under 10", {0x27}, 0x02, 0x00, 0x10, 0x10, 0x00},
    {"DAA correcting a low digit over 9", {0x27}, 0x0A, 0x00, 0x00, 0x10, 0x10},
    {"DAA keeps a set CY", {0x27}, 0x12, 0x00, 0x01, 0x05, 0x05},
    {"ADD B: the same on both", {0x80}, 0x0F, 0x01, 0x00, 0x10, 0x10},
    {"INR B: the same on both", {0x04}, 0x00, 0x0F, 0x01, 0x11, 0x11},
    {"XRA A: the same on both", {0xAF}, 0x5A, 0x00, 0x11, 0x44, 0x44},
};

TEST(I8080Exact, FlagsWhereTheRulesDiffer) {
    for (const FlagCase& c : kFlagCases) {
        for (bool exact : {false, true}) {
            ResetMachine();
            for (size_t i = 0; i < c.code.size(); ++i) memoryImage[0x100 + i] = c.code[i];
            memoryImage[0x100 + c.code.size()] = kHalt;
            cpuRegisters.A = c.a;
            cpuRegisters.B = c.b;
            cpuRegisters.F = c.f;
            RunCore(exact ? i8080ExactCore : i8080Core);
            EXPECT_EQ(cpuRegisters.F, exact ? c.exactF : c.designF)
                << c.what << (exact ? " (exact)" : " (design)");
            EXPECT_EQ(cpuRegisters.PC, 0x100 + c.code.size()) << c.what;
        }
    }
}

// POP PSW then PUSH PSW: the design core carries bits 5, 3 and 1 through,
// the chip always pushes them as 0, 0 and 1.
TEST(I8080Exact, PushPswPushesTheChipsFixedBits) {
    struct {
        uint8_t popped, designPushed, exactPushed;
    } const cases[] = {{0xFF, 0xFF, 0xD7}, {0x00, 0x00, 0x02}, {0x28, 0x28, 0x02}, {0x02, 0x02, 0x02}};
    for (const auto& c : cases) {
        for (bool exact : {false, true}) {
            ResetMachine();
            Poke(0xE000, {c.popped, 0x99});
            cpuRegisters.SP = 0xE000;
            Poke(0x100, {0xF1, 0xF5, kHalt});  // POP PSW; PUSH PSW
            RunCore(exact ? i8080ExactCore : i8080Core);
            EXPECT_EQ(memoryImage[0xE000], exact ? c.exactPushed : c.designPushed) << std::hex << int(c.popped);
            EXPECT_EQ(memoryImage[0xE001], 0x99);
        }
    }
    // Bits an instruction rebuilds F without: PUSH PSW after XRA A.
    ResetMachine();
    Poke(0x100, {0xAF, 0xF5, kHalt});
    RunCore(i8080ExactCore);
    EXPECT_EQ(ReadWord(0xEFFE), 0x0046);
}

}  // namespace
