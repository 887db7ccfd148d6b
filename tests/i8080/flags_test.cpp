// The 8080 flag rules, one row per case: the instruction, A and F before,
// A and F after. F bits: S 80h, Z 40h, AC 10h, P 04h, CY 01h; 28h are the two
// unused bits, which an instruction that rebuilds F clears and the others keep.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

using namespace i8080test;

namespace {

struct FlagCase {
    const char* what;
    std::vector<uint8_t> code;  // at 0100h, followed by HALT
    uint8_t a, f;
    uint8_t wantA, wantF;
};

// Register operands come from B = 3Ch where a case uses them.
const FlagCase kFlagCases[] = {
    {"ADD 7Fh+01h: sign and AC, parity odd", {0xC6, 0x01}, 0x7F, 0x00, 0x80, 0x90},
    {"ADD to zero with carry out", {0xC6, 0x01}, 0xFF, 0x00, 0x00, 0x55},
    {"ADD B rebuilds F: bits 5 and 3 cleared", {0x80}, 0x01, 0x28, 0x3D, 0x00},
    {"ADC adds the carry", {0xCE, 0x00}, 0x0F, 0x01, 0x10, 0x10},
    {"ADC FFh with carry wraps to zero", {0xCE, 0xFF}, 0x00, 0x01, 0x00, 0x55},
    {"SUB 10h-01h: AC from the borrow out of bit 3", {0xD6, 0x01}, 0x10, 0x00, 0x0F, 0x14},
    {"SUB 00h-01h borrows", {0xD6, 0x01}, 0x00, 0x00, 0xFF, 0x95},
    {"SUB equal operands gives zero, parity even", {0xD6, 0x05}, 0x05, 0x01, 0x00, 0x44},
    {"SBC subtracts the carry", {0xDE, 0x0F}, 0x10, 0x01, 0x00, 0x54},
    {"SBC borrows from the carry alone", {0xDE, 0x00}, 0x00, 0x01, 0xFF, 0x95},
    {"CP equal keeps A", {0xFE, 0x05}, 0x05, 0x00, 0x05, 0x44},
    {"CP smaller A sets CY and keeps A", {0xFE, 0x02}, 0x01, 0x00, 0x01, 0x95},
    {"AND 0Fh,F0h: zero, parity, AC 1", {0xE6, 0xF0}, 0x0F, 0x01, 0x00, 0x54},
    {"AND keeps sign, clears CY", {0xE6, 0x81}, 0xFF, 0x29, 0x81, 0x94},
    {"XOR A: zero, parity, AC 0", {0xAF}, 0x5A, 0x11, 0x00, 0x44},
    {"XOR with sign", {0xEE, 0x0F}, 0xFF, 0x00, 0xF0, 0x84},
    {"OR of zeros clears AC and CY", {0xF6, 0x00}, 0x00, 0xFD, 0x00, 0x44},
    {"OR with odd parity", {0xF6, 0x01}, 0x80, 0x00, 0x81, 0x84},
    {"INC 7Fh: parity, not overflow", {0x3C}, 0x7F, 0x00, 0x80, 0x90},
    {"INC FFh: zero, AC, CY kept", {0x3C}, 0xFF, 0x01, 0x00, 0x55},
    {"INC clears bits 5 and 3, keeps CY 0", {0x3C}, 0x00, 0x28, 0x01, 0x00},
    {"DEC 80h: seven ones give P 0, AC from the low digit 0", {0x3D}, 0x80, 0x00, 0x7F, 0x10},
    {"DEC 01h gives zero without AC", {0x3D}, 0x01, 0x00, 0x00, 0x44},
    {"DEC 00h keeps CY", {0x3D}, 0x00, 0x01, 0xFF, 0x95},
    {"RLC: CY from bit 7, S Z AC P kept, 5 and 3 cleared", {0x07}, 0x81, 0xFC, 0x03, 0xD5},
    {"RRC: CY from bit 0", {0x0F}, 0x01, 0x00, 0x80, 0x01},
    {"RAL: old CY into bit 0", {0x17}, 0x80, 0x00, 0x00, 0x01},
    {"RAR: old CY into bit 7", {0x1F}, 0x01, 0x01, 0x80, 0x01},
    {"RAR without carries gives CY 0", {0x1F}, 0x02, 0x28, 0x01, 0x00},
    {"ADD 09h+09h then DAA gives 18h", {0xC6, 0x09, 0x27}, 0x09, 0x00, 0x18, 0x14},
    {"DAA corrects both digits", {0x27}, 0x9A, 0x00, 0x00, 0x55},
    {"DAA low correction from AC alone sets AC", {0x27}, 0x11, 0x10, 0x17, 0x14},
    {"DAA without correction clears AC, CY and bits 5, 3", {0x27}, 0x12, 0x28, 0x12, 0x04},
    {"DAA high correction from CY", {0x27}, 0x12, 0x01, 0x72, 0x05},
    {"DAA tests the high digit before the low correction", {0x27}, 0x99, 0x10, 0x9F, 0x94},
    {"CPL changes no flag", {0x2F}, 0x5A, 0xFD, 0xA5, 0xFD},
    {"SCF sets CY only", {0x37}, 0x00, 0x28, 0x00, 0x29},
    {"CCF inverts CY only", {0x3F}, 0x00, 0xED, 0x00, 0xEC},
};

TEST(I8080Flags, RulesTable) {
    for (const FlagCase& c : kFlagCases) {
        ResetMachine();
        for (size_t i = 0; i < c.code.size(); ++i) memoryImage[0x100 + i] = c.code[i];
        memoryImage[0x100 + c.code.size()] = kHalt;
        cpuRegisters.A = c.a;
        cpuRegisters.F = c.f;
        cpuRegisters.B = 0x3C;
        RunCore();
        EXPECT_EQ(cpuRegisters.A, c.wantA) << c.what;
        EXPECT_EQ(cpuRegisters.F, c.wantF) << c.what;
        EXPECT_EQ(cpuRegisters.PC, 0x100 + c.code.size()) << c.what;
    }
}

TEST(I8080Flags, AddHlChangesOnlyCarry) {
    struct {
        uint8_t opcode;
        uint16_t hl, operand;
        uint8_t f;
        uint16_t wantHl;
        uint8_t wantF;
    } const cases[] = {
        {0x29, 0x8000, 0x8000, 0xFC, 0x0000, 0xFD},  // ADD HL,HL carries out, S Z AC P kept
        {0x19, 0x1234, 0x1111, 0xFD, 0x2345, 0xFC},  // ADD HL,DE without carry clears CY
        {0x09, 0x0FFF, 0x0001, 0x00, 0x1000, 0x00},  // no AC from bit 11
        {0x39, 0xFFFF, 0x0001, 0x00, 0x0000, 0x01},  // ADD HL,SP: Z is not set by a zero result
    };
    for (const auto& c : cases) {
        ResetMachine();
        Poke(0x100, {c.opcode, kHalt});
        cpuRegisters.SetHL(c.hl);
        cpuRegisters.SetBC(c.operand);
        cpuRegisters.SetDE(c.operand);
        cpuRegisters.SP = c.operand;
        cpuRegisters.F = c.f;
        RunCore();
        EXPECT_EQ(cpuRegisters.HL(), c.wantHl) << std::hex << int(c.opcode);
        EXPECT_EQ(cpuRegisters.F, c.wantF) << std::hex << int(c.opcode);
    }
}

// Bit 1 of F rides in auxFlags bit 2 from POP PSW to PUSH PSW; the rebuilding
// instructions do not touch it. The stack holds the popped word at F000h.
TEST(I8080Flags, PushPswCarriesBitOneFromTheLastPop) {
    struct {
        const char* what;
        uint8_t aux, f;
        uint16_t stacked;
        std::vector<uint8_t> code;  // followed by PUSH PSW, HALT
        uint8_t wantPushedF, wantAux;
    } const cases[] = {
        {"PUSH with no POP since start stores bit 1 = 0", 0x00, 0xD5, 0, {}, 0xD5, 0x00},
        {"POP 0002h, INC B, PUSH: bit 1 survives the rebuild", 0x00, 0, 0x0002, {0xF1, 0x04}, 0x12, 0x04},
        {"POP FFFFh, PUSH: every bit comes back", 0x00, 0, 0xFFFF, {0xF1}, 0xFF, 0x04},
        {"POP 002Ah, ADD HL,BC: bits 5 and 3 kept", 0x00, 0, 0x002A, {0xF1, 0x09}, 0x2A, 0x04},
        {"POP 00FDh clears the carried bit", 0x05, 0, 0x00FD, {0xF1}, 0xFD, 0x01},
        {"EI and DI leave the IFF bit alone", 0x01, 0x00, 0, {0xFB, 0xF3}, 0x00, 0x01},
    };
    for (const auto& c : cases) {
        ResetMachine();
        cpuRegisters.auxFlags = c.aux;
        cpuRegisters.F = c.f;
        cpuRegisters.B = 0x3F;  // INC B gives 40h: AC 1, P 0
        Poke(0xF000, {uint8_t(c.stacked), uint8_t(c.stacked >> 8)});
        uint16_t at = 0x100;
        for (uint8_t byte : c.code) memoryImage[at++] = byte;
        Poke(at, {0xF5, kHalt});
        RunCore();
        EXPECT_EQ(memoryImage[cpuRegisters.SP], c.wantPushedF) << c.what;
        EXPECT_EQ(cpuRegisters.auxFlags, c.wantAux) << c.what;
        EXPECT_EQ(cpuRegisters.F & kFlagN, 0) << c.what << ": F itself never holds bit 1";
    }
}

}  // namespace
