// The core's own rules where they are not the real chip's, the wrap-around of
// addresses, the stops, the trap call-out and the requested stop.
#include "tests/z80/machine_stand_in.h"

#include "z80/z80.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/time.h>

namespace {

// Every program is poked here and PC starts here, so expected PC values are offsets from it: kCode
// + 2 after a two-byte instruction followed by the HALT fill.
constexpr uint16_t kCode = 0x1000;
// Short flag masks for the case tables; they are combined with | into the set and clear masks that
// RunCases checks against the visible flag byte.
constexpr uint8_t S = kFlagS, Z = kFlagZ, H = kFlagH, PV = kFlagPV, N = kFlagN, C = kFlagC;

// Every test works on the globals memoryImage, cpuRegisters, runControl and trapHook, so SetUp
// puts all four back to a known state before each test.
class Z80Behaviour : public ::testing::Test {
protected:
    void SetUp() override {
        // With HALT in every byte, any program stops with StopCause::Instruction at the first byte
        // it did not poke, and a test can tell an untouched byte by its 76h.
        std::memset(memoryImage, 0x76, sizeof memoryImage);  // HALT everywhere
        cpuRegisters = CpuRegisters{};
        // SP F000h keeps pushes and pops away from the code at 1000h and the data most cases use
        // at 3000h.
        cpuRegisters.SP = 0xF000;
        cpuRegisters.PC = kCode;
        // Clears bits such as kBreakSeen that an earlier test left set.
        runControl = 0;
        // A hook from an earlier test may capture that test's locals by reference; left set, it
        // would be called at the next trap after those locals are gone.
        trapHook = nullptr;
    }
};

// A short program at 1000h, ended by the HALT that fills memory; the flags
// named in `set` must be 1 and those in `clear` 0 (as shown, N in bit 1).
struct ProgramCase {
    const char* what;
    std::vector<uint8_t> code;
    // Runs after the code is poked, so it may also put data in memory or overwrite code bytes.
    std::function<void(CpuRegisters&)> setup;
    // Masks on the visible flag byte: every bit of set must read 1 and every bit of clear 0; a
    // mask of 0 checks nothing.
    uint8_t set, clear;
    // Runs after the stop, for register and memory results.
    std::function<void(const CpuRegisters&)> check;
};

// Restores the state SetUp gives before each case, since one test holds many cases; runControl and
// trapHook are not reset here and stay as the fixture left them. Setup runs after Poke, so where
// both write the same byte the setup wins.
void RunCases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(memoryImage, 0x76, sizeof memoryImage);
        cpuRegisters = CpuRegisters{};
        cpuRegisters.SP = 0xF000;
        cpuRegisters.PC = kCode;
        Poke(kCode, c.code);
        if (c.setup) c.setup(cpuRegisters);
        // Every case must end on a HALT; a failed ASSERT returns from RunCases, so the rest of
        // that table is not run.
        ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
        // VisibleF joins F with the N kept apart in auxFlags; F = A9h with kAuxN set reads ABh.
        uint8_t f = cpuRegisters.VisibleF();
        EXPECT_EQ(f & c.set, c.set) << std::hex << "F=" << int(f);
        EXPECT_EQ(f & c.clear, 0) << std::hex << "F=" << int(f);
        if (c.check) c.check(cpuRegisters);
    }
}

// Traced cases: ADD A,B of 7Fh and 01h gives 80h with S, PV and H, as Fh + 1 carries out of bit 3;
// ADC HL,BC of 0800h and 0800h gives 1000h with H clear, because the low bytes 00h + 00h carry
// nothing out of bit 3; SCF after 10h - 01h keeps N and H, so DAA then takes 66h from 0Fh and
// leaves A9h with C.
TEST_F(Z80Behaviour, FlagRulesOfThisMachine) {
    // More: DAA after 09h + 09h = 12h, H set by 9 + 9, adds 6 and gives 18h; DAA on 03h with H and
    // N takes 6 and gives FDh with C; LD R,A with IFF2 set then LD A,R shows P/V = 1 and S clear,
    // as 5Ah has bit 7 clear.
    RunCases({
        {"ADD A,B overflows into the sign", {0x80}, [](CpuRegisters& r) { r.A = 0x7F; r.B = 0x01; },
         S | H | PV, Z | N | C, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x80); }},
        {"SUB 01h from 80h overflows", {0xD6, 0x01}, [](CpuRegisters& r) { r.A = 0x80; },
         PV | H | N, C, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x7F); }},
        {"CP 05h leaves A", {0xFE, 0x05}, [](CpuRegisters& r) { r.A = 0x05; },
         Z | N, C, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x05); }},
        {"XOR A sets H like AND", {0xAF}, [](CpuRegisters& r) { r.A = 0x5A; r.F = C; },
         Z | PV | H, C | N | S, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0); }},
        {"OR sets H too", {0xB0}, [](CpuRegisters& r) { r.A = 0x01; r.B = 0x02; }, H, Z | N | C, nullptr},
        {"INC of FFh keeps C", {0x3C}, [](CpuRegisters& r) { r.A = 0xFF; r.F = C; }, Z | H | C, N | PV,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0); }},
        {"DEC of 80h overflows", {0x3D}, [](CpuRegisters& r) { r.A = 0x80; }, PV | N | H, Z | S,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x7F); }},
        {"ADD HL,HL changes only C and N", {0x29},
         [](CpuRegisters& r) { r.SetHL(0x8000); r.F = Z | H | 0x28; r.auxFlags = kAuxN; }, Z | H | C, N,
         [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0); EXPECT_EQ(r.F & 0x28, 0x28); }},
        {"SBC HL,DE takes H from bit 3 of the low byte", {0xED, 0x52},
         [](CpuRegisters& r) { r.SetHL(0x0000); r.SetDE(0x0001); }, S | H | N | C, Z | PV,
         [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0xFFFF); }},
        {"SBC HL,HL with carry", {0xED, 0x62}, [](CpuRegisters& r) { r.SetHL(0x1234); r.F = C; },
         S | N | C, Z, [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0xFFFF); }},
        {"ADC HL,BC carries out of bit 3 of the low byte, not bit 11", {0xED, 0x4A},
         [](CpuRegisters& r) { r.SetHL(0x0800); r.SetBC(0x0800); }, 0, H | C | N,
         [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x1000); }},
        {"SCF after SUB keeps N and H", {0xD6, 0x01, 0x37}, [](CpuRegisters& r) { r.A = 0x10; }, N | H | C, 0,
         nullptr},
        {"CCF keeps N and H", {0x3F}, [](CpuRegisters& r) { r.F = H | C; r.auxFlags = kAuxN; }, H | N, C,
         nullptr},
        {"DAA after ADD 09h", {0xC6, 0x09, 0x27}, [](CpuRegisters& r) { r.A = 0x09; }, 0, N | C,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x18); }},
        {"DAA after SUB 01h", {0xD6, 0x01, 0x27}, [](CpuRegisters& r) { r.A = 0x10; }, N | H, C,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x09); }},
        {"DAA sets H whenever the low digit is corrected", {0x27},
         [](CpuRegisters& r) { r.A = 0x01; r.F = H; }, H, N | C, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x07); }},
        {"DAA after subtraction borrows from the low digit", {0x27},
         [](CpuRegisters& r) { r.A = 0x03; r.F = H; r.auxFlags = kAuxN; }, H | N | C, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0xFD); }},
        {"SCF after SUB, then DAA adjusts as after a subtraction", {0xD6, 0x01, 0x37, 0x27},
         [](CpuRegisters& r) { r.A = 0x10; }, N | C, 0, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0xA9); }},
        {"NEG of 80h", {0xED, 0x44}, [](CpuRegisters& r) { r.A = 0x80; }, PV | C | N, Z,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x80); }},
        {"NEG of 00h", {0xED, 0x44}, [](CpuRegisters& r) { r.A = 0x00; r.F = C; }, Z | N, C | PV, nullptr},
        {"SLL A shifts in 0", {0xCB, 0x37}, [](CpuRegisters& r) { r.A = 0x81; }, C, H | N,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x02); }},
        {"BIT 7,H", {0xCB, 0x7C}, [](CpuRegisters& r) { r.H = 0x80; r.F = C; }, S | H | C, Z | PV | N, nullptr},
        {"BIT 0,A of FEh", {0xCB, 0x47}, [](CpuRegisters& r) { r.A = 0xFE; }, Z | PV | H, S, nullptr},
        {"RLC (HL) leaves A", {0xCB, 0x06}, [](CpuRegisters& r) { r.SetHL(0x3000); memoryImage[0x3000] = 0x80; r.A = 0x11; },
         C, PV | Z, [](const CpuRegisters& r) { EXPECT_EQ(memoryImage[0x3000], 0x01); EXPECT_EQ(r.A, 0x11); }},
        {"RES and SET on (HL) leave the flags", {0xCB, 0x86, 0xCB, 0xFE},
         [](CpuRegisters& r) { r.SetHL(0x3000); memoryImage[0x3000] = 0x01; r.F = S | C | 0x08; r.auxFlags = kAuxN; },
         S | C | N | 0x08, Z, [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0x3000], 0x80); }},
        {"LD A,I gives P/V = IFF2 = 0", {0xED, 0x57}, [](CpuRegisters& r) { r.I = 0x80; r.F = PV | C; }, S | C,
         PV | Z | H | N, nullptr},
        {"LD R,A: LD A,R later keeps its bit 7", {0xED, 0x4F, 0x00, 0x3C, 0x00, 0xED, 0x5F},
         [](CpuRegisters& r) { r.A = 0x5A; r.auxFlags = kAuxIff2; }, PV, S | N,
         [](const CpuRegisters& r) { EXPECT_EQ(r.R, 0x5A); }},
        {"LD (IX+d),n clears bits 5 and 3 and nothing else", {0xDD, 0x36, 0x01, 0x99},
         [](CpuRegisters& r) { r.IX = 0x3000; r.F = 0xFF & ~N; r.auxFlags = kAuxN; }, 0xFF & ~0x28, 0x28,
         [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0x3001], 0x99); }},
        {"AND (IX+1)", {0xDD, 0xA6, 0x01},
         [](CpuRegisters& r) { r.IX = 0x3000; memoryImage[0x3001] = 0x0F; r.A = 0xF3; r.F = C; r.auxFlags = kAuxN; },
         H, N | C, [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x03); }},
        {"INC (IY+0) of 7Fh", {0xFD, 0x34, 0x00}, [](CpuRegisters& r) { r.IY = 0x3000; memoryImage[0x3000] = 0x7F; },
         PV | S | H, N, [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0x3000], 0x80); }},
        {"ADD IX,IX", {0xDD, 0x29}, [](CpuRegisters& r) { r.IX = 0x8000; r.F = Z; r.auxFlags = kAuxN; }, Z | C, N,
         [](const CpuRegisters& r) { EXPECT_EQ(r.IX, 0); }},
    });
}

// POP AF splits the byte: bits 5 and 3 stay in F while N goes to auxFlags, and PUSH AF joins them
// again. RETI from a stack holding 2000h returns there and copies IFF2 into IFF1, while DI and EI
// change neither flip-flop.
TEST_F(Z80Behaviour, FlagByteAsShownPushedAndExchanged) {
    RunCases({
        {"POP AF then PUSH AF keeps bits 5 and 3 and N",
         {0xF1, 0xF5}, [](CpuRegisters& r) { r.SP = 0x3000; memoryImage[0x3000] = 0x2A; memoryImage[0x3001] = 0; },
         0x2A, 0, [](const CpuRegisters& r) {
             // A comes from the byte at 3001h, which setup set to 0.
             EXPECT_EQ(r.A, 0);
             EXPECT_EQ(r.F, 0x28);  // N is kept apart
             EXPECT_TRUE(r.auxFlags & kAuxN);
             // SP went 3000h to 3002h and back, so PUSH wrote the same 2Ah over the byte POP read:
             // the 28h in F plus N.
             EXPECT_EQ(memoryImage[0x3000], 0x2A);
         }},
        {"INC B between clears bits 5 and 3 and N in the pushed F",
         {0xF1, 0x04, 0xF5}, [](CpuRegisters& r) { r.SP = 0x3000; memoryImage[0x3000] = 0x2A; memoryImage[0x3001] = 0; },
         0, 0, [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0x3000], 0x00); }},
        {"EX AF,AF' twice restores A, F and N",
         {0x08, 0x3E, 0x00, 0xB7, 0x08}, [](CpuRegisters& r) { r.A = 0x12; r.F = 0xA9; r.auxFlags = kAuxN; },
         0, 0, [](const CpuRegisters& r) {
             EXPECT_EQ(r.A, 0x12);
             // A9h from F plus 02h for the N kept in auxFlags.
             EXPECT_EQ(r.VisibleF(), 0xAB);
             EXPECT_EQ(r.altA, 0x00);
             // LD A,0; OR A left Z, PV for the even parity of 00h, and H, which OR sets on this
             // machine; that set now sits in the alternate registers.
             EXPECT_EQ(r.altF, Z | PV | H);
             // OR A cleared N, and that cleared N went with the swapped-out flags.
             EXPECT_FALSE(r.auxFlags & kAuxAltN);
         }},
        {"DI and EI leave IFF1 and IFF2", {0xF3, 0xFB, 0xF3}, [](CpuRegisters& r) { r.auxFlags = kAuxIff1; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.auxFlags, kAuxIff1); }},
        {"RETI copies IFF2 into IFF1", {0xED, 0x4D},
         [](CpuRegisters& r) { r.auxFlags = kAuxIff2; WriteWord(0xF000, 0x2000); }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.auxFlags, kAuxIff1 | kAuxIff2); EXPECT_EQ(r.PC, 0x2000); }},
    });
}

// On the design core a repeating block instruction finishes all its iterations as one instruction.
// LDIR from 3000h to 3001h with BC = 10h copies each new byte one place on, filling 3000h to
// 3010h, 17 bytes, with 55h.
TEST_F(Z80Behaviour, BlockInstructionsRunWhole) {
    // CPIR over 20h, 41h, 42h for 41h matches the second byte and stops with HL = 3002h and BC =
    // 1; CPDR with BC = 0 must leave Z clear though the byte at 3000h (76h) equals A, which shows
    // no compare took place.
    RunCases({
        {"LDIR spreads a byte over an overlapping range", {0xED, 0xB0},
         [](CpuRegisters& r) { r.SetHL(0x3000); r.SetDE(0x3001); r.SetBC(0x10); memoryImage[0x3000] = 0x55; r.F = S | C; },
         S | C, PV | H | N, [](const CpuRegisters& r) {
             for (unsigned a = 0x3000; a <= 0x3010; ++a) EXPECT_EQ(memoryImage[a], 0x55) << a;
             EXPECT_EQ(r.HL(), 0x3010); EXPECT_EQ(r.DE(), 0x3011); EXPECT_EQ(r.BC(), 0);
             // PC steps past the two-byte LDIR once, after the last iteration.
             EXPECT_EQ(r.PC, kCode + 2);
             // heldPc still holds the LDIR's own address after the run, while kPcHeldAside in
             // runControl is clear again.
             EXPECT_EQ(heldPc.load(), kCode);
             EXPECT_FALSE(runControl & kPcHeldAside);
         }},
        {"LDIR with BC = 0 moves nothing", {0xED, 0xB0},
         [](CpuRegisters& r) { r.SetHL(0x3000); r.SetDE(0x4000); r.SetBC(0); memoryImage[0x3000] = 0x55; r.F = PV | H; r.auxFlags = kAuxN; },
         0, PV | H | N, [](const CpuRegisters& r) {
             // BC = 0 copies no byte: 4000h keeps its HALT fill and HL and DE do not move.
             EXPECT_EQ(memoryImage[0x4000], 0x76); EXPECT_EQ(r.HL(), 0x3000); EXPECT_EQ(r.DE(), 0x4000);
         }},
        {"LDDR moves downwards and wraps below 0000h", {0xED, 0xB8},
         [](CpuRegisters& r) { r.SetHL(0x3001); r.SetDE(0x0001); r.SetBC(3); memoryImage[0x2FFF] = 1; memoryImage[0x3000] = 2; memoryImage[0x3001] = 3; },
         0, PV, [](const CpuRegisters& r) {
             // Three bytes go 3001h to 0001h, 3000h to 0000h and 2FFFh to FFFFh, so DE ends at
             // 0001h - 3 = FFFEh and HL at 2FFEh.
             EXPECT_EQ(memoryImage[0x0001], 3); EXPECT_EQ(memoryImage[0x0000], 2); EXPECT_EQ(memoryImage[0xFFFF], 1);
             EXPECT_EQ(r.DE(), 0xFFFE); EXPECT_EQ(r.HL(), 0x2FFE);
         }},
        {"LDI with BC = 1 ends with P/V = 0", {0xED, 0xA0}, [](CpuRegisters& r) { r.SetBC(1); r.F = PV; }, 0, PV,
         nullptr},
        {"LDI with BC = 2 leaves P/V = 1", {0xED, 0xA0}, [](CpuRegisters& r) { r.SetBC(2); }, PV, 0, nullptr},
        {"CPIR stops on the match", {0xED, 0xB1},
         [](CpuRegisters& r) { Poke(0x3000, {0x20, 0x41, 0x42}); r.SetHL(0x3000); r.SetBC(3); r.A = 0x41; r.F = C; },
         Z | PV | N | C, 0, [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x3002); EXPECT_EQ(r.BC(), 1); }},
        {"CPIR without a match runs out", {0xED, 0xB1},
         [](CpuRegisters& r) { Poke(0x3000, {0x20, 0x41, 0x42}); r.SetHL(0x3000); r.SetBC(3); r.A = 0x99; },
         N, Z | PV, [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x3003); EXPECT_EQ(r.BC(), 0); }},
        {"CPDR with BC = 0 compares nothing", {0xED, 0xB9},
         [](CpuRegisters& r) { r.SetHL(0x3000); r.SetBC(0); r.A = 0x76; r.F = PV | C | S; },
         N | C | S, PV | Z, [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x3000); EXPECT_EQ(r.BC(), 0); }},
        {"RRD", {0xED, 0x67}, [](CpuRegisters& r) { r.A = 0x12; r.SetHL(0x3000); memoryImage[0x3000] = 0x34; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x14); EXPECT_EQ(memoryImage[0x3000], 0x23); }},
        {"RLD", {0xED, 0x6F}, [](CpuRegisters& r) { r.A = 0x12; r.SetHL(0x3000); memoryImage[0x3000] = 0x34; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x13); EXPECT_EQ(memoryImage[0x3000], 0x42); }},
    });
}

// Address sums wrap at 64K for operand words, the stack and index plus signed displacement:
// (IX+7Fh) with IX = FFF0h is 1006Fh wrapped to 006Fh, and (IX+FFh) is IX - 1.
TEST_F(Z80Behaviour, AddressesWrapAt64K) {
    // POP with SP = FFFFh reads 22h from FFFFh and 11h from 0000h, giving 1122h and SP = 0001h;
    // CALL with SP = 0 pushes the return address 1003h at FFFEh.
    RunCases({
        {"LD HL,(FFFFh) takes the high byte from 0000h", {0x2A, 0xFF, 0xFF},
         [](CpuRegisters&) { memoryImage[0xFFFF] = 0x34; memoryImage[0x0000] = 0x12; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x1234); }},
        {"LD (FFFFh),BC writes the high byte to 0000h", {0xED, 0x43, 0xFF, 0xFF},
         [](CpuRegisters& r) { r.SetBC(0xABCD); }, 0, 0,
         [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0xFFFF], 0xCD); EXPECT_EQ(memoryImage[0x0000], 0xAB); }},
        {"CALL with SP = 0000h", {0xCD, 0x00, 0x20}, [](CpuRegisters& r) { r.SP = 0; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.SP, 0xFFFE); EXPECT_EQ(ReadWord(0xFFFE), kCode + 3); EXPECT_EQ(r.PC, 0x2000); }},
        {"POP with SP = FFFFh", {0xC1}, [](CpuRegisters& r) { r.SP = 0xFFFF; memoryImage[0xFFFF] = 0x22; memoryImage[0] = 0x11; },
         0, 0, [](const CpuRegisters& r) { EXPECT_EQ(r.BC(), 0x1122); EXPECT_EQ(r.SP, 0x0001); }},
        {"LD A,(IX+FFh) reads below IX", {0xDD, 0x7E, 0xFF},
         [](CpuRegisters& r) { r.IX = 0x1234; memoryImage[0x1233] = 0x42; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x42); }},
        {"LD A,(IX+7Fh) wraps past FFFFh", {0xDD, 0x7E, 0x7F},
         [](CpuRegisters& r) { r.IX = 0xFFF0; memoryImage[0x006F] = 0x43; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.A, 0x43); }},
        {"LD H,(IX+2) and LD (IX+3),L use the program's H and L", {0xDD, 0x66, 0x02, 0xDD, 0x75, 0x03},
         [](CpuRegisters& r) { r.IX = 0x3000; r.SetHL(0x1111); memoryImage[0x3002] = 0x99; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.HL(), 0x9911); EXPECT_EQ(r.IX, 0x3000); EXPECT_EQ(memoryImage[0x3003], 0x11); }},
        {"PUSH IY, POP HL, EX (SP),IY, JP (IY)",
         {0xFD, 0xE5, 0xE1, 0x11, 0x34, 0x12, 0xD5, 0xFD, 0xE3, 0xFD, 0xE9},  // LD DE,1234h; PUSH DE between
         [](CpuRegisters& r) { r.IY = 0x2000; }, 0, 0, [](const CpuRegisters& r) {
             // PUSH IY and POP HL give HL = 2000h; EX (SP),IY swaps IY with the 1234h pushed from
             // DE; JP (IY) lands on 1234h, whose HALT fill ends the run.
             EXPECT_EQ(r.HL(), 0x2000); EXPECT_EQ(r.IY, 0x1234); EXPECT_EQ(r.PC, 0x1234);
             // The old IY, 2000h, is left on the stack top.
             EXPECT_EQ(ReadWord(r.SP), 0x2000);
         }},
        {"DD CB 05 06 rotates the byte at IX+5, DD CB 05 46 tests it", {0xDD, 0xCB, 0x05, 0x06, 0xDD, 0xCB, 0x05, 0x46},
         [](CpuRegisters& r) { r.IX = 0x3000; memoryImage[0x3005] = 0x80; }, 0, Z,
         [](const CpuRegisters&) { EXPECT_EQ(memoryImage[0x3005], 0x01); }},
        {"RST 38h pushes the next address", {0xFF}, nullptr, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.PC, 0x0038); EXPECT_EQ(ReadWord(r.SP), kCode + 1); }},
        {"DJNZ with B = 1 falls through", {0x10, 0x10}, [](CpuRegisters& r) { r.B = 1; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.B, 0); EXPECT_EQ(r.PC, kCode + 2); }},
        {"DJNZ with B = 0 jumps", {0x10, 0x10}, [](CpuRegisters& r) { r.B = 0; }, 0, 0,
         [](const CpuRegisters& r) { EXPECT_EQ(r.B, 0xFF); EXPECT_EQ(r.PC, kCode + 0x12); }},
    });
}

// Not built on RunCases: it relies on SetUp's memory and registers and runs two programs one after
// the other.
TEST_F(Z80Behaviour, InstructionBytesWrapAt64K) {
    // JR at FFF0h with e = 7Fh lands on 0071h; JP whose operand straddles
    // FFFFh takes its high byte from 0000h.
    Poke(0xFFF0, {0x18, 0x7F});
    cpuRegisters.PC = 0xFFF0;
    ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
    // The offset counts from FFF2h: FFF2h + 7Fh = 10071h, wrapped, where the HALT fill stops it.
    EXPECT_EQ(cpuRegisters.PC, 0x0071);

    Poke(0xFFFE, {0xC3, 0x00});
    // The high operand byte, read from 0000h after C3h at FFFEh and 00h at FFFFh.
    memoryImage[0x0000] = 0x30;
    cpuRegisters.PC = 0xFFFE;
    ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x3000);
}

// ----------------------------------------------------------------- stops ---

// LD A,R on the design core: a program's random seed. Nothing counts R,
// yet two reads differ; bit 7 is the one LD R,A wrote.
TEST_F(Z80Behaviour, LdARChangesBetweenReadsAndKeepsBit7) {
    // LD A,80h; LD R,A; LD A,R; LD B,A; LD A,R; HALT
    Poke(kCode, {0x3E, 0x80, 0xED, 0x4F, 0xED, 0x5F, 0x47, 0xED, 0x5F});
    // Twenty runs require the two reads to differ every time, not just once by chance.
    for (int run = 0; run < 20; ++run) {
        // A HALT stops with PC on itself, so each run needs PC set back to the start.
        cpuRegisters.PC = kCode;
        ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
        EXPECT_NE(cpuRegisters.A, cpuRegisters.B);
        EXPECT_EQ(cpuRegisters.A & 0x80, 0x80);
        EXPECT_EQ(cpuRegisters.B & 0x80, 0x80);
        // The register itself still holds the 80h LD R,A wrote; only the reads vary.
        EXPECT_EQ(cpuRegisters.R, 0x80);
    }
}

// The exact core counts R at every opcode fetch (a prefix is one more),
// seven bits wide, bit 7 as written; a stop counts nothing.
TEST_F(Z80Behaviour, ExactCoreCountsRefreshAtEveryFetch) {
    // A global switch read by the run helpers and by Core(); each test that sets it puts it back,
    // as the others expect the design core.
    exactCoreInUse = true;
    // LD R,A (A = FEh); NOP; DD NOP; LD A,R; HALT
    Poke(kCode, {0xED, 0x4F, 0x00, 0xDD, 0x00, 0xED, 0x5F});
    cpuRegisters.A = 0xFE;
    StopCause cause = RunUntilStop();
    // Switched back before the ASSERT, so an early return on failure does not leave the exact core
    // on.
    exactCoreInUse = false;
    ASSERT_EQ(cause, StopCause::Instruction);
    // The HALT right after LD A,R.
    EXPECT_EQ(cpuRegisters.PC, kCode + 7);
    EXPECT_EQ(cpuRegisters.A, 0x83);  // 7Eh + 5 fetches, wrapped in seven bits
    // R equals what LD A,R read, so the stopping HALT added nothing.
    EXPECT_EQ(cpuRegisters.R, 0x83);
}

// The count goes on through jumps, calls and returns, relative jumps and
// DJNZ, the iterations of a block instruction, a system call (the registers
// leave the core and come back) and PC running on past FFFFh. Each program
// starts with LD R,A (A = 80h) and ends with LD A,R; HALT.
TEST_F(Z80Behaviour, ExactCoreCountsRefreshThroughJumpsBlocksTrapsAndTheTopOfMemory) {
    // Traced: in JP, CALL, RET the fetches are JP, CALL, RET and the two of LD A,R, five, with RET
    // back to 1008h and HALT at 100Ah. In LDIR, three iterations of two fetches add six to three
    // loads and LD A,R. The system call ED ED 05h counts two; its number byte counts none.
    struct Case {
        const char* what;
        uint16_t start;
        std::vector<uint8_t> bytes;
        uint16_t halt;    // where the program stops
        uint8_t fetches;  // after LD R,A, up to and with LD A,R
    };
    const Case cases[] = {
        {"JP, CALL, RET", kCode,
         {0xED, 0x4F, 0xC3, 0x05, 0x10, 0xCD, 0x0B, 0x10, 0xED, 0x5F, 0x76, 0xC9}, kCode + 10, 5},
        {"DJNZ three times, JR", kCode, {0xED, 0x4F, 0x06, 0x03, 0x10, 0xFE, 0x18, 0x00, 0xED, 0x5F}, kCode + 10, 7},
        {"LDIR of three bytes", kCode,
         {0xED, 0x4F, 0x01, 0x03, 0x00, 0x21, 0x00, 0x30, 0x11, 0x00, 0x40, 0xED, 0xB0, 0xED, 0x5F}, kCode + 15, 11},
        {"a system call", kCode, {0xED, 0x4F, 0xED, 0xED, 0x05, 0xED, 0x5F}, kCode + 7, 4},
        {"past FFFFh", 0xFFFB, {0xED, 0x4F, 0x00, 0x00, 0x00, 0xED, 0x5F}, 0x0002, 5},
    };
    exactCoreInUse = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's SetUp again per case, so the previous case's bytes become HALT fill.
        SetUp();
        Poke(c.start, c.bytes);
        cpuRegisters.PC = c.start;
        cpuRegisters.A = 0x80;
        ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
        // The HALT after LD A,R; for past FFFFh, LD A,R sits at 0000h and the HALT at 0002h.
        EXPECT_EQ(cpuRegisters.PC, c.halt);
        // R began at 80h with the low seven bits 0, so they count the fetches: past FFFFh, three
        // NOPs at FFFDh to FFFFh and LD A,R give 85h.
        EXPECT_EQ(cpuRegisters.A, 0x80 | c.fetches);
        EXPECT_EQ(cpuRegisters.R, 0x80 | c.fetches);
    }
    exactCoreInUse = false;
}

// On the exact core a repeating block instruction is one iteration per
// step: PC stays on it until the count runs out (or CPIR finds the byte).
TEST_F(Z80Behaviour, ExactCoreRepeatsBlockInstructionsStepByStep) {
    // Each case: 3000h to 3007h hold 11h except 42h at 3001h, A = 42h, BC = 3. LDIR and LDDR take
    // all three steps; CPIR from 3000h and CPDR from 3002h both meet 42h second and leave with BC
    // = 1 after two.
    exactCoreInUse = true;
    struct Case {
        uint8_t opcode;
        int steps;  // until PC moves on
    };
    for (Case c : {Case{0xB0, 3}, Case{0xB8, 3}, Case{0xB1, 2}, Case{0xB9, 2}}) {
        SCOPED_TRACE(int(c.opcode));
        // Rewritten each case; the copies land around 4000h, outside these bytes.
        std::memset(memoryImage + 0x3000, 0x11, 8);
        memoryImage[0x3001] = 0x42;
        // Fresh registers each case; SP becomes 0, which none of these instructions uses.
        cpuRegisters = CpuRegisters{};
        // Bit 3 of the opcode marks the decrementing forms B8h and B9h; starting them at 3002h
        // puts 42h second in either direction.
        cpuRegisters.SetHL(c.opcode & 0x08 ? 0x3002 : 0x3000);
        cpuRegisters.SetDE(0x4000);
        cpuRegisters.SetBC(3);
        cpuRegisters.A = 0x42;
        Poke(kCode, {0xED, c.opcode});
        cpuRegisters.PC = kCode;
        for (int step = 1; step <= c.steps; ++step) {
            // One step on the exact core is one iteration and reports StopCause::Interrupt.
            EXPECT_EQ(RunOneInstruction(), StopCause::Interrupt);
            EXPECT_EQ(cpuRegisters.BC(), 3 - step);
            // PC stays on the ED prefix at kCode until the step that ends the repeat.
            EXPECT_EQ(cpuRegisters.PC, step < c.steps ? kCode : kCode + 2) << step;
        }
    }
    exactCoreInUse = false;
}

// The stops, traps and requested stops, on the design core and on the exact
// one alike.
class Z80Stops : public Z80Behaviour, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter picks the core before each test: false the design core, true the exact one.
    void SetUp() override {
        Z80Behaviour::SetUp();
        exactCoreInUse = GetParam();
    }
    // Puts the design core back for tests outside this suite.
    void TearDown() override { exactCoreInUse = false; }
};

// requestStop and resume must reach the core RunUntilStop uses, which the same switch picks.
const ProcessorCore& Core() { return exactCoreInUse ? z80ExactCore : z80Core; }

// Two runs from the same HALT: it neither advances PC nor clears kBreakSeen.
TEST_P(Z80Stops, HaltStopsOnItselfAgainAndAgain) {
    Poke(0x1234, {0x76});
    cpuRegisters.PC = 0x1234;
    for (int i = 0; i < 2; ++i) {
        // Set before each run so the check after shows which bits the stop touched.
        runControl = kBreakSeen;
        ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
        EXPECT_EQ(cpuRegisters.PC, 0x1234);
        EXPECT_EQ(runControl, kBreakSeen);  // running cleared, the rest untouched
    }
}

// JR FEh jumps -2 from kCode + 2 back to kCode: one step, though it never leaves its own address.
TEST_P(Z80Stops, JrToItselfIsOneInstruction) {
    Poke(kCode, {0x18, 0xFE});
    EXPECT_EQ(RunOneInstruction(), StopCause::Interrupt);
    EXPECT_EQ(cpuRegisters.PC, kCode);
}

// ------------------------------------------------------------------ traps ---

TEST_P(Z80Stops, TrapSeesLiveRegistersAndContinuesThreeBytesOn) {
    // LD A,5; SUB 1 (sets N); trap 07h; LD B,A; HALT
    Poke(kCode, {0x3E, 0x05, 0xD6, 0x01, 0xED, 0xED, 0x07, 0x47});
    // The hook captures this by reference; SetUp's reset of trapHook keeps it from outliving the
    // test.
    int calls = 0;
    // The trap ED ED 07h at kCode + 4 passes its number byte and its own address, with PC still on
    // the trap.
    trapHook = [&](uint8_t number, uint16_t address) {
        ++calls;
        EXPECT_EQ(number, 0x07);
        EXPECT_EQ(address, kCode + 4);
        EXPECT_EQ(cpuRegisters.PC, kCode + 4);
        EXPECT_EQ(cpuRegisters.A, 0x04);
        // SUB 1 left N in auxFlags, and bit 1 of F stays 0, also while the hook runs.
        EXPECT_TRUE(cpuRegisters.auxFlags & kAuxN);
        EXPECT_EQ(cpuRegisters.F & kFlagN, 0);
        // The hook runs inside the run: kRunning is still set.
        EXPECT_TRUE(runControl & kRunning);
        // The service's results reach the program.
        cpuRegisters.A = 0x22;
        cpuRegisters.SetHL(0xBEEF);
        cpuRegisters.SetVisibleF(kFlagZ);
    };
    ASSERT_EQ(RunUntilStop(), StopCause::Instruction);
    EXPECT_EQ(calls, 1);
    // Three bytes past the trap is LD B,A at kCode + 7; the run then stops on the HALT at kCode +
    // 8.
    EXPECT_EQ(cpuRegisters.PC, kCode + 8);
    // B got the 22h the hook wrote into A.
    EXPECT_EQ(cpuRegisters.B, 0x22);
    EXPECT_EQ(cpuRegisters.HL(), 0xBEEF);
    // SetVisibleF(Z) also cleared SUB's N, as only Z reads back.
    EXPECT_EQ(cpuRegisters.VisibleF(), kFlagZ);
}

TEST_P(Z80Stops, ServiceThatEndsTheProgramLeavesNoStopBehind) {
    // Stands for a service that leaves the run by throwing instead of returning.
    struct ProgramEnded {};
    Poke(kCode, {0xED, 0xED, 0x00});
    trapHook = [](uint8_t, uint16_t) {
        Core().requestStop();  // a Ctrl-C arrives during the service ...
        throw ProgramEnded{};   // ... which then ends the program
    };
    // resume is called straight on the core with PC at kCode from SetUp; the exception passes
    // through it to the test.
    EXPECT_THROW(Core().resume(), ProgramEnded);

    // The next program runs to its own HALT, not into a stale stop.
    trapHook = nullptr;
    Poke(kCode, {0x00, 0x00, 0x76});
    // PC set back to the start after the aborted run.
    cpuRegisters.PC = kCode;
    EXPECT_EQ(RunUntilStop(), StopCause::Instruction);
    // The request made inside the thrown service did not carry into this run: it ends on its own
    // HALT at kCode + 2.
    EXPECT_EQ(cpuRegisters.PC, kCode + 2);
}

TEST_P(Z80Stops, StopRequestedDuringATrapStopsBehindIt) {
    Poke(kCode, {0xED, 0xED, 0x05, 0x00});
    trapHook = [](uint8_t, uint16_t) { Core().requestStop(); };
    EXPECT_EQ(RunUntilStop(), StopCause::Interrupt);
    // The trap's service finishes; the stop comes after it, with PC on the NOP at kCode + 3, not
    // yet run.
    EXPECT_EQ(cpuRegisters.PC, kCode + 3);
}

// -------------------------------------------------------- requested stop ---

void RequestStopFromSignal(int) { Core().requestStop(); }

// The loop never traps, so only requestStop from the SIGALRM handler ends it, and the stop must
// fall between instructions.
TEST_P(Z80Stops, RequestStopFromASignalStopsAtAnInstructionBoundary) {
    // An endless loop that never calls the system: INC A; LD (3000h),A; JR -6
    Poke(kCode, {0x3C, 0x32, 0x00, 0x30, 0x18, 0xFA});
    // Zeroed first, so sa_mask and sa_flags are empty and only the handler is set.
    struct sigaction action {};
    action.sa_handler = RequestStopFromSignal;
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    // it_interval stays 0: one signal, 20 ms after arming.
    timer.it_value.tv_usec = 20000;
    setitimer(ITIMER_REAL, &timer, nullptr);

    EXPECT_EQ(RunUntilStop(), StopCause::Interrupt);
    // Default action back before the checks, so a later SIGALRM does not reach this handler.
    signal(SIGALRM, SIG_DFL);
    uint16_t pc = cpuRegisters.PC;
    // The loop's instruction starts: INC A at kCode, LD (3000h),A at kCode + 1, JR at kCode + 4.
    EXPECT_TRUE(pc == kCode || pc == kCode + 1 || pc == kCode + 4) << pc;
    EXPECT_FALSE(runControl & kRunning);
    // The store of the last INC A has happened exactly when PC is past it.
    uint8_t stored = memoryImage[0x3000];
    // At kCode + 1 INC A has run but its store has not, so memory holds A - 1; elsewhere it
    // matches A. Both compare as uint8_t, so A = 00h expects FFh.
    EXPECT_EQ(stored, pc == kCode + 1 ? uint8_t(cpuRegisters.A - 1) : cpuRegisters.A);

    // Resuming continues the loop where it stopped; a HALT planted in it
    // then stops it.
    memoryImage[kCode + 4] = 0x76;
    // Continues from the stopped PC, not from kCode, and stops on the HALT now replacing the JR.
    EXPECT_EQ(RunUntilStop(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, kCode + 4);
}

// Handlers may jump straight to the handler that usually follows; a stop
// must still be honoured in a loop where every step goes that way.
int hintedLoopSignals = 0;
// With signals every 10 ms, 100 of them is about a second before the fallback HALT goes over the
// JP opcode at kCode + 3.
void RequestStopOrEndLoop(int) {
    // Should the stop be ignored, a HALT planted after a second ends the loop
    // (the test then fails instead of hanging).
    if (++hintedLoopSignals > 100) memoryImage[kCode + 3] = 0x76;
    // Asks for a stop on every signal, so a missed request is followed by another 10 ms later.
    Core().requestStop();
}

// C = FFh and memory holds 76h apart from the code bytes, none FFh, so CP C never matches and DE
// wraps round 64K endlessly; only a stop ends the loop.
TEST_P(Z80Stops, RequestStopEndsALoopOfUsualSuccessors) {
    // LD A,(DE); INC DE; CP C; JP NZ,1000h, scanning memory for FFh (absent)
    Poke(kCode, {0x1A, 0x13, 0xB9, 0xC2, 0x00, 0x10});
    cpuRegisters.C = 0xFF;
    // Reset here, as the counter is a global that outlives each parameterised run.
    hintedLoopSignals = 0;
    struct sigaction action {};
    action.sa_handler = RequestStopOrEndLoop;
    sigaction(SIGALRM, &action, nullptr);
    // Repeats every 10 ms until the second setitimer disarms it with the zeroed off.
    itimerval every10ms{{0, 10000}, {0, 10000}}, off{};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    StopCause cause = RunUntilStop();
    // Disarmed before any check, so no more signals reach the handler.
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_DFL);

    EXPECT_EQ(cause, StopCause::Interrupt);
    // The JP opcode is still C2h: the stop came from a request, not from the fallback HALT.
    EXPECT_EQ(memoryImage[kCode + 3], 0xC2);
    uint16_t pc = cpuRegisters.PC;
    // Within the loop, kCode to kCode + 3.
    EXPECT_TRUE(pc >= kCode && pc <= kCode + 3) << pc;
}

// A request made while nothing runs is not kept: NOP, NOP, HALT stops on the HALT at kCode + 2.
TEST_P(Z80Stops, RequestStopWhileStoppedIsHarmless) {
    Core().requestStop();
    Poke(kCode, {0x00, 0x00, 0x76});
    EXPECT_EQ(RunUntilStop(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, kCode + 2);
}

// Runs every Z80Stops test twice, named with Design for false and Exact for true.
INSTANTIATE_TEST_SUITE_P(BothVariants, Z80Stops, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Exact" : "Design"; });

}  // namespace
