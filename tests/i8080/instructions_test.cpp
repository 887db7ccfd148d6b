// The 8080 instructions apart from their flags: operand fields, register
// pairs, conditions, jumps, calls and the stack, and 16-bit accesses that
// wrap past FFFFh.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "harness.h"

using namespace i8080test;

namespace {

// The eight values of the 3-bit register field: B C D E H L M A. M is the
// byte at kHlStart.
constexpr uint16_t kHlStart = 0x4321;
using Fields = std::array<uint8_t, 8>;
// Each value differs from the others, so a write to the wrong field shows. H 43h and L 21h put HL
// at kHlStart, so M is the 77h byte there, and A is 88h.
constexpr Fields kStartFields = {0x11, 0x22, 0x33, 0x44, 0x43, 0x21, 0x77, 0x88};

void LoadFields(const Fields& v) {
    cpuRegisters.B = v[0];
    cpuRegisters.C = v[1];
    cpuRegisters.D = v[2];
    cpuRegisters.E = v[3];
    cpuRegisters.H = v[4];
    cpuRegisters.L = v[5];
    // The byte for M goes to the address the given H and L form: 43h and 21h give 4321h.
    memoryImage[uint16_t(v[4] << 8 | v[5])] = v[6];
    cpuRegisters.A = v[7];
}

// M is read at kHlStart even when H or L changed.
Fields ReadFields() {
    // For MOV H,B (60h) H becomes 11h, and the want array still expects 77h in the M column, which
    // only a read at the fixed address gives.
    return {cpuRegisters.B, cpuRegisters.C, cpuRegisters.D, cpuRegisters.E,
            cpuRegisters.H, cpuRegisters.L, memoryImage[kHlStart], cpuRegisters.A};
}

// PC is set so the code runs from at; the HALT right behind it, at an address wrapped by the
// uint16_t cast, is what makes RunCore return.
StopCause RunCode(std::initializer_list<uint8_t> code, uint16_t at = 0x100) {
    cpuRegisters.PC = at;
    Poke(at, code);
    Poke(uint16_t(at + code.size()), {kHalt});
    return RunCore();
}

TEST(I8080Instructions, MoveReachesEveryRegisterField) {
    for (int dst = 0; dst < 8; ++dst) {
        for (int src = 0; src < 8; ++src) {
            if (dst == 6 && src == 6) continue;  // 76h is HALT
            ResetMachine();
            LoadFields(kStartFields);
            // Destination times 8 plus source: dst 2 (D), src 7 (A) gives 40h + 10h + 7 = 57h, MOV
            // D,A, so want[2] becomes 88h.
            uint8_t opcode = uint8_t(0x40 + dst * 8 + src);
            RunCode({opcode});
            Fields want = kStartFields;
            want[dst] = kStartFields[src];
            EXPECT_EQ(ReadFields(), want) << "opcode " << std::hex << int(opcode);
            // PC ends on the HALT at 0101h, so the core advanced over exactly one byte.
            EXPECT_EQ(cpuRegisters.PC, 0x101);
        }
    }
}

TEST(I8080Instructions, IncDecAndLoadImmediateReachEveryRegisterField) {
    for (int r = 0; r < 8; ++r) {
        // Opcodes by field: INR is 04h + 8r, DCR is 05h + 8r, and MVI is 06h + 8r with its operand
        // byte. For r = 6 these are 34h, 35h and 36h, acting on the byte at 4321h.
        struct {
            uint8_t opcode;
            std::vector<uint8_t> operand;
            uint8_t want;
        } const forms[] = {
            {uint8_t(0x04 + 8 * r), {}, uint8_t(kStartFields[r] + 1)},
            {uint8_t(0x05 + 8 * r), {}, uint8_t(kStartFields[r] - 1)},
            {uint8_t(0x06 + 8 * r), {0x5A}, 0x5A},
        };
        for (const auto& form : forms) {
            ResetMachine();
            LoadFields(kStartFields);
            Poke(0x100, {form.opcode});
            if (!form.operand.empty()) Poke(0x101, {form.operand[0]});
            // HALT follows the operand when there is one: at 0101h for INR and DCR, and at 0102h
            // for MVI.
            Poke(uint16_t(0x101 + form.operand.size()), {kHalt});
            RunCore();
            Fields want = kStartFields;
            want[r] = form.want;
            EXPECT_EQ(ReadFields(), want) << "opcode " << std::hex << int(form.opcode);
        }
    }
}

// Each register form of the eight accumulator operations must behave like
// the immediate form with the register's value (the flags of the immediate
// forms are checked in the rules table).
TEST(I8080Instructions, AccumulatorOperationsTakeTheFieldOperand) {
    // Register forms are 80h + 8op + src and immediate forms are C6h + 8op: op 3, src 0 compares
    // 98h SBB B with DEh SBI 11h.
    for (int op = 0; op < 8; ++op) {
        for (int src = 0; src < 8; ++src) {
            // Both carry inputs are run, so ADC and SBB are compared with and without the carry
            // they add or subtract.
            for (uint8_t carry : {0, 1}) {
                ResetMachine();
                LoadFields(kStartFields);
                cpuRegisters.F = carry;
                uint8_t opcode = uint8_t(0x80 + op * 8 + src);
                RunCode({opcode});
                uint8_t a = cpuRegisters.A, f = cpuRegisters.F;

                // The second run starts from the same registers, memory and F, so only the place
                // the operand comes from differs.
                ResetMachine();
                LoadFields(kStartFields);
                cpuRegisters.F = carry;
                // For src 6 the operand is 77h, the byte at M. For src 7 it is 88h, so the
                // register form works on A with itself.
                RunCode({uint8_t(0xC6 + op * 8), kStartFields[src]});
                EXPECT_EQ(a, cpuRegisters.A) << "opcode " << std::hex << int(opcode);
                EXPECT_EQ(f, cpuRegisters.F) << "opcode " << std::hex << int(opcode);
            }
        }
    }
}

TEST(I8080Instructions, RegisterPairs) {
    struct {
        const char* what;
        std::vector<uint8_t> code;
        uint16_t wantBc, wantDe, wantHl, wantSp;
    } const cases[] = {
        // Start: BC 1111h, DE 2222h, HL 3333h, SP F000h.
        {"LD BC,nn", {0x01, 0x34, 0x12}, 0x1234, 0x2222, 0x3333, 0xF000},
        {"LD DE,nn", {0x11, 0x34, 0x12}, 0x1111, 0x1234, 0x3333, 0xF000},
        {"LD HL,nn", {0x21, 0x34, 0x12}, 0x1111, 0x2222, 0x1234, 0xF000},
        {"LD SP,nn", {0x31, 0x34, 0x12}, 0x1111, 0x2222, 0x3333, 0x1234},
        {"INC BC, DEC DE", {0x03, 0x1B}, 0x1112, 0x2221, 0x3333, 0xF000},
        {"INC HL, DEC SP", {0x23, 0x3B}, 0x1111, 0x2222, 0x3334, 0xEFFF},
        {"DEC BC, INC DE", {0x0B, 0x13}, 0x1110, 0x2223, 0x3333, 0xF000},
        {"DEC HL, INC SP", {0x2B, 0x33}, 0x1111, 0x2222, 0x3332, 0xF001},
        {"ADD HL,BC", {0x09}, 0x1111, 0x2222, 0x4444, 0xF000},
        {"ADD HL,DE", {0x19}, 0x1111, 0x2222, 0x5555, 0xF000},
        {"ADD HL,HL", {0x29}, 0x1111, 0x2222, 0x6666, 0xF000},
        {"ADD HL,SP", {0x39}, 0x1111, 0x2222, 0x2333, 0xF000},
        {"PUSH BC, POP DE", {0xC5, 0xD1}, 0x1111, 0x1111, 0x3333, 0xF000},
        {"PUSH DE, POP HL", {0xD5, 0xE1}, 0x1111, 0x2222, 0x2222, 0xF000},
        {"PUSH HL, POP BC", {0xE5, 0xC1}, 0x3333, 0x2222, 0x3333, 0xF000},
        {"PUSH BC leaves SP two lower", {0xC5}, 0x1111, 0x2222, 0x3333, 0xEFFE},
        {"EX DE,HL", {0xEB}, 0x1111, 0x3333, 0x2222, 0xF000},
        {"LD SP,HL", {0xF9}, 0x1111, 0x2222, 0x3333, 0x3333},
        {"INC BC at FFFFh wraps", {0x01, 0xFF, 0xFF, 0x03}, 0x0000, 0x2222, 0x3333, 0xF000},
        {"DEC DE at 0000h wraps", {0x11, 0x00, 0x00, 0x1B}, 0x1111, 0xFFFF, 0x3333, 0xF000},
    };
    // Results follow from these starts plus SP F000h from ResetMachine: ADD HL,SP adds 3333h +
    // F000h = 12333h and keeps 2333h.
    for (const auto& c : cases) {
        ResetMachine();
        cpuRegisters.SetBC(0x1111);
        cpuRegisters.SetDE(0x2222);
        cpuRegisters.SetHL(0x3333);
        uint16_t at = 0x100;
        for (uint8_t byte : c.code) memoryImage[at++] = byte;
        // The last check compares PC with at, the address of this HALT, so PC must stop on the
        // HALT.
        memoryImage[at] = kHalt;
        RunCore();
        EXPECT_EQ(cpuRegisters.BC(), c.wantBc) << c.what;
        EXPECT_EQ(cpuRegisters.DE(), c.wantDe) << c.what;
        EXPECT_EQ(cpuRegisters.HL(), c.wantHl) << c.what;
        EXPECT_EQ(cpuRegisters.SP, c.wantSp) << c.what;
        EXPECT_EQ(cpuRegisters.PC, at) << c.what;
    }
}

TEST(I8080Instructions, MemoryAccessThroughAddresses) {
    ResetMachine();
    cpuRegisters.SetBC(0x2000);
    cpuRegisters.SetDE(0x2001);
    cpuRegisters.A = 0x5A;
    Poke(0x3000, {0xA5});
    Poke(0x3100, {0x34, 0x12});
    // LD (BC),A; LD A,(nn); LD (DE),A; LD HL,(nn); LD (nn),HL; LD A,(BC); LD (nn),A; LD A,(DE)
    RunCode({0x02, 0x3A, 0x00, 0x30, 0x12, 0x2A, 0x00, 0x31, 0x22, 0x00, 0x32,
             0x0A, 0x32, 0x10, 0x32, 0x1A});
    // Traced: LD A,(3000h) gives A5h, which LD (DE),A stores at 2001h. LD HL,(3100h) gives 1234h,
    // which is stored low byte first at 3200h. LD A,(BC) reads 5Ah back, LD (3210h),A stores it,
    // and LD A,(DE) ends with A5h.
    EXPECT_EQ(memoryImage[0x2000], 0x5A);
    EXPECT_EQ(memoryImage[0x2001], 0xA5);
    EXPECT_EQ(memoryImage[0x3200], 0x34);
    EXPECT_EQ(memoryImage[0x3201], 0x12);
    EXPECT_EQ(memoryImage[0x3210], 0x5A);
    EXPECT_EQ(cpuRegisters.A, 0xA5);
    EXPECT_EQ(cpuRegisters.HL(), 0x1234);
}

// JP cc, CALL cc and RET cc with the tested flag set and clear.
TEST(I8080Instructions, ConditionsTestTheirFlag) {
    struct Condition {
        const char* name;
        uint8_t flag;
        bool takenWhenSet;
    };
    // Listed in the order of the 3-bit condition field, so index cc gives the opcodes C2h + 8cc
    // for JP, C4h + 8cc for CALL and C0h + 8cc for RET.
    const Condition conditions[8] = {
        {"NZ", 0x40, false}, {"Z", 0x40, true}, {"NC", 0x01, false}, {"C", 0x01, true},
        {"PO", 0x04, false}, {"PE", 0x04, true}, {"P", 0x80, false}, {"M", 0x80, true},
    };
    for (int cc = 0; cc < 8; ++cc) {
        for (bool set : {false, true}) {
            const Condition& c = conditions[cc];
            bool taken = set == c.takenWhenSet;
            // With the flag set, F holds only that flag. With it clear, F is D5h with every other
            // flag set and the tested one removed, so no other flag can make the condition pass:
            // NC with CY clear gives D4h.
            uint8_t f = set ? c.flag : uint8_t(0xD5 & ~c.flag);

            ResetMachine();
            cpuRegisters.F = f;
            Poke(0x0200, {kHalt});
            // A taken jump stops on the HALT at 0200h; an untaken one stops on the HALT that
            // RunCode places at 0103h.
            RunCode({uint8_t(0xC2 + 8 * cc), 0x00, 0x02});
            EXPECT_EQ(cpuRegisters.PC, taken ? 0x0200 : 0x0103) << "JP " << c.name << " set=" << set;

            ResetMachine();
            cpuRegisters.F = f;
            Poke(0x0200, {kHalt});
            RunCode({uint8_t(0xC4 + 8 * cc), 0x00, 0x02});
            EXPECT_EQ(cpuRegisters.PC, taken ? 0x0200 : 0x0103) << "CALL " << c.name << " set=" << set;
            // A taken CALL pushes the return address 0103h from F000h down to EFFEh; an untaken
            // one leaves SP alone.
            EXPECT_EQ(cpuRegisters.SP, taken ? 0xEFFE : 0xF000) << "CALL " << c.name;
            if (taken) {
                EXPECT_EQ(ReadWord(0xEFFE), 0x0103) << "CALL " << c.name;
            }

            ResetMachine();
            cpuRegisters.F = f;
            // The stack top at F000h holds 0300h, low byte first. A taken RET pops it and SP rises
            // to F002h; an untaken one stops on the HALT at 0101h.
            Poke(0xF000, {0x00, 0x03});
            Poke(0x0300, {kHalt});
            RunCode({uint8_t(0xC0 + 8 * cc)});
            EXPECT_EQ(cpuRegisters.PC, taken ? 0x0300 : 0x0101) << "RET " << c.name << " set=" << set;
            EXPECT_EQ(cpuRegisters.SP, taken ? 0xF002 : 0xF000) << "RET " << c.name;
        }
    }
}

TEST(I8080Instructions, JumpsCallsAndRestarts) {
    struct {
        const char* what;
        uint16_t at;
        std::vector<uint8_t> code;  // at `at`
        uint16_t haltAt;            // a HALT placed here ends the run
        uint16_t wantSp, wantPushed;
    } const cases[] = {
        {"JP nn", 0x0100, {0xC3, 0x34, 0x12}, 0x1234, 0xF000, 0},
        {"JP (HL)", 0x0100, {0xE9}, 0x4321, 0xF000, 0},
        {"CALL nn pushes the return address", 0x0100, {0xCD, 0x34, 0x12}, 0x1234, 0xEFFE, 0x0103},
        {"RST 38h at 2000h pushes 2001h", 0x2000, {0xFF}, 0x0038, 0xEFFE, 0x2001},
        {"RST 00h", 0x2000, {0xC7}, 0x0000, 0xEFFE, 0x2001},
        {"RST 08h", 0x2000, {0xCF}, 0x0008, 0xEFFE, 0x2001},
        {"RST 10h", 0x2000, {0xD7}, 0x0010, 0xEFFE, 0x2001},
        {"RST 18h", 0x2000, {0xDF}, 0x0018, 0xEFFE, 0x2001},
        {"RST 20h", 0x2000, {0xE7}, 0x0020, 0xEFFE, 0x2001},
        {"RST 28h", 0x2000, {0xEF}, 0x0028, 0xEFFE, 0x2001},
        {"RST 30h", 0x2000, {0xF7}, 0x0030, 0xEFFE, 0x2001},
        {"CALL then RET returns behind the call", 0x0100, {0xCD, 0x00, 0x02, kHalt}, 0x0103, 0xF000, 0},
    };
    for (const auto& c : cases) {
        ResetMachine();
        cpuRegisters.SetHL(0x4321);
        // Only the CALL then RET case reaches this RET; it returns to 0103h, where that case's own
        // HALT sits.
        Poke(0x0200, {0xC9});  // RET
        uint16_t at = c.at;
        for (uint8_t byte : c.code) memoryImage[at++] = byte;
        memoryImage[c.haltAt] = kHalt;
        cpuRegisters.PC = c.at;
        RunCore();
        EXPECT_EQ(cpuRegisters.PC, c.haltAt) << c.what;
        EXPECT_EQ(cpuRegisters.SP, c.wantSp) << c.what;
        if (c.wantSp != 0xF000) {
            EXPECT_EQ(ReadWord(c.wantSp), c.wantPushed) << c.what;
        }
    }
}

TEST(I8080Instructions, ExchangeWithTheStackTop) {
    ResetMachine();
    cpuRegisters.SetHL(0x5678);
    Poke(0xF000, {0x34, 0x12});
    // The stack word 1234h and HL 5678h change places, and SP must not move.
    RunCode({0xE3});
    EXPECT_EQ(cpuRegisters.HL(), 0x1234);
    EXPECT_EQ(ReadWord(0xF000), 0x5678);
    EXPECT_EQ(cpuRegisters.SP, 0xF000);
}

// A CALL whose return address lands on its own operand must still jump to
// the operand it was given.
TEST(I8080Instructions, CallReadsItsTargetBeforePushing) {
    ResetMachine();
    cpuRegisters.SP = 0x0104;  // the push writes 0102h-0103h
    Poke(0x0200, {kHalt});
    // NOP at 0100h puts CALL at 0101h with its operand at 0102h-0103h. Pushing 0104h overwrites
    // that operand with 04h 01h, so a core that read the target after the push would go to 0104h
    // instead of 0200h.
    RunCode({0x00, 0xCD, 0x00, 0x02});
    EXPECT_EQ(cpuRegisters.PC, 0x0200);
    EXPECT_EQ(ReadWord(0x0102), 0x0104);
}

// The second byte of a 16-bit access at FFFFh is the byte at 0000h.
TEST(I8080Instructions, WordAccessesWrapPastFFFF) {
    // pc and sp are where the run starts; wantAtFFFF and wantAt0000 check the two bytes on either
    // side of the wrap.
    struct {
        const char* what;
        uint16_t pc, sp;
        std::vector<uint8_t> code;  // at pc, wrapping
        uint16_t haltAt;
        uint16_t wantBc, wantHl, wantSp;
        uint8_t wantAtFFFF, wantAt0000;
    } const cases[] = {
        // Start: BC ABCDh, HL 1234h; memory FFFFh = 78h, 0000h = 56h unless the code covers them.
        {"LD HL,(FFFFh)", 0x0100, 0xF000, {0x2A, 0xFF, 0xFF}, 0x0103, 0xABCD, 0x5678, 0xF000, 0x78, 0x56},
        {"LD (FFFFh),HL", 0x0100, 0xF000, {0x22, 0xFF, 0xFF}, 0x0103, 0xABCD, 0x1234, 0xF000, 0x34, 0x12},
        {"PUSH BC with SP 0001h", 0x0100, 0x0001, {0xC5}, 0x0101, 0xABCD, 0x1234, 0xFFFF, 0xCD, 0xAB},
        {"POP BC with SP FFFFh", 0x0100, 0xFFFF, {0xC1}, 0x0101, 0x5678, 0x1234, 0x0001, 0x78, 0x56},
        {"EX (SP),HL with SP FFFFh", 0x0100, 0xFFFF, {0xE3}, 0x0101, 0xABCD, 0x5678, 0xFFFF, 0x34, 0x12},
        {"CALL with SP 0000h", 0x0100, 0x0000, {0xCD, 0x00, 0x02}, 0x0200, 0xABCD, 0x1234, 0xFFFE, 0x01, 0x56},
        {"RET with SP FFFFh", 0x0100, 0xFFFF, {0xC9}, 0x5678, 0xABCD, 0x1234, 0x0001, 0x78, 0x56},
        {"LD BC,nn at FFFEh: operand bytes FFFFh, 0000h", 0xFFFE, 0xF000, {0x01, 0x34, 0x12}, 0x0001,
         0x1234, 0x1234, 0xF000, 0x34, 0x12},
        {"JP nn at FFFFh", 0xFFFF, 0xF000, {0xC3, 0x00, 0x02}, 0x0200, 0xABCD, 0x1234, 0xF000, 0xC3, 0x00},
        {"LD A,n at FFFFh continues at 0001h", 0xFFFF, 0xF000, {0x3E, 0x99}, 0x0001, 0xABCD, 0x1234, 0xF000,
         0x3E, 0x99},
    };
    // CALL with SP 0000h pushes 0103h to FFFEh-FFFFh: the high byte 01h lands at FFFFh, and 0000h
    // keeps its preset 56h.
    for (const auto& c : cases) {
        ResetMachine();
        cpuRegisters.SetBC(0xABCD);
        cpuRegisters.SetHL(0x1234);
        cpuRegisters.SP = c.sp;
        cpuRegisters.PC = c.pc;
        // These presets are written before the code, so a case whose code covers FFFFh or 0000h
        // replaces them. LD HL,(FFFFh) reads 78h as the low byte and 56h as the high byte, for
        // 5678h.
        memoryImage[0xFFFF] = 0x78;
        memoryImage[0x0000] = 0x56;
        uint16_t at = c.pc;
        // at is 16-bit, so the write after FFFFh goes to 0000h. JP at FFFFh has its operand 00h
        // 02h at 0000h and 0001h and goes to 0200h.
        for (uint8_t byte : c.code) memoryImage[at++] = byte;
        memoryImage[c.haltAt] = kHalt;
        RunCore();
        EXPECT_EQ(cpuRegisters.PC, c.haltAt) << c.what;
        EXPECT_EQ(cpuRegisters.BC(), c.wantBc) << c.what;
        EXPECT_EQ(cpuRegisters.HL(), c.wantHl) << c.what;
        EXPECT_EQ(cpuRegisters.SP, c.wantSp) << c.what;
        EXPECT_EQ(memoryImage[0xFFFF], c.wantAtFFFF) << c.what;
        EXPECT_EQ(memoryImage[0x0000], c.wantAt0000) << c.what;
    }
}

}  // namespace
