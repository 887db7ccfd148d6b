// Every implemented opcode of every space, from many random register and
// memory states, against libz80ex. The core's deliberate departures from the
// real chip are masked case by case, each named where it is applied; any
// other difference fails. Opcodes that stop the core are checked to change
// nothing at all.
#include "tests/z80/machine_stand_in.h"

#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ library ---

uint8_t baseMemory[0x10000];  // random contents every case starts from
uint8_t libraryMemory[0x10000];

Z80EX_BYTE LibraryRead(Z80EX_CONTEXT*, Z80EX_WORD address, int, void*) { return libraryMemory[address]; }
void LibraryWrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void*) { libraryMemory[address] = value; }
Z80EX_BYTE LibraryPortRead(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void LibraryPortWrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE LibraryIntRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

// The register file as both sides can express it; F and F' as shown (N in
// bit 1).
struct State {
    uint16_t AF, BC, DE, HL, IX, IY, SP, PC, altAF, altBC, altDE, altHL;
    uint8_t I, R, iff1, iff2;
};

void LoadCore(const State& s) {
    CpuRegisters& r = cpuRegisters;
    r = CpuRegisters{};
    r.A = uint8_t(s.AF >> 8);
    r.auxFlags = uint8_t((s.iff1 ? kAuxIff1 : 0) | (s.iff2 ? kAuxIff2 : 0) | ((s.altAF & kFlagN) ? kAuxAltN : 0));
    r.SetVisibleF(uint8_t(s.AF));
    r.SetBC(s.BC); r.SetDE(s.DE); r.SetHL(s.HL);
    r.SP = s.SP; r.PC = s.PC; r.IX = s.IX; r.IY = s.IY; r.I = s.I; r.R = s.R;
    r.altA = uint8_t(s.altAF >> 8); r.altF = uint8_t(s.altAF & ~kFlagN);
    r.altB = uint8_t(s.altBC >> 8); r.altC = uint8_t(s.altBC);
    r.altD = uint8_t(s.altDE >> 8); r.altE = uint8_t(s.altDE);
    r.altH = uint8_t(s.altHL >> 8); r.altL = uint8_t(s.altHL);
}

State SaveCore() {
    const CpuRegisters& r = cpuRegisters;
    uint8_t altF = uint8_t(r.altF | ((r.auxFlags & kAuxAltN) ? kFlagN : 0));
    return State{uint16_t(r.A << 8 | r.VisibleF()), r.BC(), r.DE(), r.HL(), r.IX, r.IY, r.SP, r.PC,
                 uint16_t(r.altA << 8 | altF), uint16_t(r.altB << 8 | r.altC), uint16_t(r.altD << 8 | r.altE),
                 uint16_t(r.altH << 8 | r.altL), r.I, r.R, uint8_t(r.auxFlags & kAuxIff1 ? 1 : 0),
                 uint8_t(r.auxFlags & kAuxIff2 ? 1 : 0)};
}

// Runs one instruction on a fresh context (the library keeps hidden state
// between instructions). A repeating block instruction is run until its PC
// moves on, which makes it one step as in the core.
State RunLibrary(const State& s, bool repeating) {
    Z80EX_CONTEXT* cpu = z80ex_create(LibraryRead, nullptr, LibraryWrite, nullptr, LibraryPortRead, nullptr,
                                      LibraryPortWrite, nullptr, LibraryIntRead, nullptr);
    z80ex_set_reg(cpu, regAF, s.AF); z80ex_set_reg(cpu, regBC, s.BC);
    z80ex_set_reg(cpu, regDE, s.DE); z80ex_set_reg(cpu, regHL, s.HL);
    z80ex_set_reg(cpu, regAF_, s.altAF); z80ex_set_reg(cpu, regBC_, s.altBC);
    z80ex_set_reg(cpu, regDE_, s.altDE); z80ex_set_reg(cpu, regHL_, s.altHL);
    z80ex_set_reg(cpu, regIX, s.IX); z80ex_set_reg(cpu, regIY, s.IY);
    z80ex_set_reg(cpu, regSP, s.SP); z80ex_set_reg(cpu, regPC, s.PC);
    z80ex_set_reg(cpu, regI, s.I); z80ex_set_reg(cpu, regR, s.R); z80ex_set_reg(cpu, regR7, s.R & 0x80);
    z80ex_set_reg(cpu, regIM, 0);
    z80ex_set_reg(cpu, regIFF1, s.iff1); z80ex_set_reg(cpu, regIFF2, s.iff2);
    do {
        do z80ex_step(cpu); while (z80ex_last_op_type(cpu) != 0);
    } while (repeating && z80ex_get_reg(cpu, regPC) == s.PC);
    State out{z80ex_get_reg(cpu, regAF), z80ex_get_reg(cpu, regBC), z80ex_get_reg(cpu, regDE),
              z80ex_get_reg(cpu, regHL), z80ex_get_reg(cpu, regIX), z80ex_get_reg(cpu, regIY),
              z80ex_get_reg(cpu, regSP), z80ex_get_reg(cpu, regPC), z80ex_get_reg(cpu, regAF_),
              z80ex_get_reg(cpu, regBC_), z80ex_get_reg(cpu, regDE_), z80ex_get_reg(cpu, regHL_),
              uint8_t(z80ex_get_reg(cpu, regI)),
              uint8_t((z80ex_get_reg(cpu, regR) & 0x7F) | (z80ex_get_reg(cpu, regR7) & 0x80)),
              uint8_t(z80ex_get_reg(cpu, regIFF1)), uint8_t(z80ex_get_reg(cpu, regIFF2))};
    z80ex_destroy(cpu);
    return out;
}

// ------------------------------------------------------ random states ---

std::mt19937 rng(20261216);

// Random, with the values at which flags change more often than chance.
uint8_t RandomByte() {
    static const uint8_t special[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0x99, 0x9A, 0xFE, 0xFF};
    uint32_t r = rng();
    if (r % 4 == 0) return special[(r >> 8) % sizeof special];
    return uint8_t(r >> 16);
}
uint16_t RandomWord() {
    static const uint16_t special[] = {0x0000, 0x0001, 0x0FFF, 0x1000, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    uint32_t r = rng();
    if (r % 8 == 0) return special[(r >> 8) % 8];
    if (r % 8 == 1) return uint16_t(RandomByte() << 8 | RandomByte());
    return uint16_t(r >> 16);
}

State RandomState() {
    State s{};
    s.AF = uint16_t(RandomByte() << 8 | RandomByte());
    s.BC = RandomWord(); s.DE = RandomWord(); s.HL = RandomWord();
    s.IX = RandomWord(); s.IY = RandomWord(); s.SP = RandomWord();
    s.PC = uint16_t(rng());
    s.altAF = RandomWord(); s.altBC = RandomWord(); s.altDE = RandomWord(); s.altHL = RandomWord();
    s.I = uint8_t(rng()); s.R = uint8_t(rng());
    s.iff1 = rng() & 1; s.iff2 = rng() & 1;
    return s;
}

// ---------------------------------------------------------- the cases ---

// How the core's result may differ from the library's for one instruction.
struct Departures {
    uint8_t flagMask = uint8_t(~0x28);  // flag bits 5 and 3 are never modelled
    bool iffFree = false;               // DI and EI change nothing
    bool repeating = false;             // block instructions run whole
    std::vector<uint8_t> libraryBytes;  // what the library runs, when not the same bytes
    bool daaRules = false;              // DAA: see below
    bool readsR = false;                // LD A,R: A's low seven bits change from read to read
};

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (uint8_t b : bytes) out << std::hex << std::uppercase << (b < 0x10 ? "0" : "") << int(b) << ' ';
    return out.str();
}

std::string Describe(const State& s) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X AF'=%04X BC'=%04X "
                  "DE'=%04X HL'=%04X I=%02X R=%02X IFF=%d%d",
                  s.AF, s.BC, s.DE, s.HL, s.IX, s.IY, s.SP, s.PC, s.altAF, s.altBC, s.altDE, s.altHL, s.I,
                  s.R, s.iff1, s.iff2);
    return text;
}

// Places bytes at s.PC in both images (the bytes after them stay random).
void PlaceInstruction(const State& s, const std::vector<uint8_t>& core, const std::vector<uint8_t>& library) {
    for (size_t i = 0; i < core.size(); ++i) memoryImage[uint16_t(s.PC + i)] = core[i];
    for (size_t i = 0; i < library.size(); ++i) libraryMemory[uint16_t(s.PC + i)] = library[i];
}

// Runs `cases` random states of one instruction (opcode bytes; for DD CB
// forms the displacement is left random) and reports the first difference.
void CheckInstruction(std::vector<uint8_t> bytes, const Departures& departures, int cases = 400) {
    for (int n = 0; n < cases; ++n) {
        State before = RandomState();
        if (departures.repeating) {
            // A small nonzero count; the move must not overwrite the
            // instruction itself (the library would fetch the new bytes).
            before.BC = uint16_t(1 + rng() % 300);
            for (;;) {
                uint16_t low = uint16_t(before.DE - before.BC), distance = uint16_t(before.PC - low);
                if (distance > 2 * before.BC + 4) break;
                before.DE = uint16_t(rng());
            }
        }
        std::memcpy(memoryImage, baseMemory, sizeof baseMemory);
        std::memcpy(libraryMemory, baseMemory, sizeof baseMemory);
        std::vector<uint8_t> libraryBytes = departures.libraryBytes.empty() ? bytes : departures.libraryBytes;
        if (bytes.size() == 4) libraryBytes[2] = bytes[2] = RandomByte();  // DD CB d o
        PlaceInstruction(before, bytes, libraryBytes);

        LoadCore(before);
        StopCause cause = RunOneInstruction();
        State core = SaveCore();

        State library = RunLibrary(before, departures.repeating);

        std::string context = "instruction " + Hex(bytes) + "from " + Describe(before) +
                              "\n  core:    " + Describe(core) + "\n  library: " + Describe(library);
        ASSERT_EQ(cause, StopCause::Interrupt) << context;
        // R is not counted: it keeps its value unless written.
        bool writesR = bytes[0] == 0xED && bytes[1] == 0x4F;
        ASSERT_EQ(core.R, writesR ? uint8_t(before.AF >> 8) : before.R) << context;
        library.R = core.R;
        if (departures.iffFree) library.iff1 = core.iff1, library.iff2 = core.iff2;
        uint8_t flagMask = departures.flagMask;
        // DAA's rules: H is set whenever the low digit is corrected, and after
        // a subtraction C also comes from the low digit's borrow.
        if (departures.daaRules) flagMask &= uint8_t(~(kFlagH | ((before.AF & kFlagN) ? kFlagC : 0)));
        uint16_t afMask = uint16_t(0xFF00 | flagMask);
        // What LD A,R reads keeps R's bit 7; its flags follow what it read.
        if (departures.readsR) {
            ASSERT_EQ(core.AF >> 15, before.R >> 7) << context;
            uint8_t a = uint8_t(core.AF >> 8);
            ASSERT_EQ(core.AF & (kFlagS | kFlagZ), (a & kFlagS) | (a == 0 ? kFlagZ : 0)) << context;
            afMask = uint16_t(flagMask & ~(kFlagS | kFlagZ));
        }
        ASSERT_EQ(core.AF & afMask, library.AF & afMask) << context;
        core.AF = library.AF;
        ASSERT_EQ(std::memcmp(&core, &library, sizeof core), 0) << context;
        // Where the library ran other bytes, they stand for the core's.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (libraryMemory[uint16_t(before.PC + i)] == libraryBytes[i])
                libraryMemory[uint16_t(before.PC + i)] = bytes[i];
        if (std::memcmp(memoryImage, libraryMemory, sizeof memoryImage) != 0) {
            for (unsigned a = 0; a < 0x10000; ++a)
                ASSERT_EQ(memoryImage[a], libraryMemory[a]) << "memory at " << a << ", " << context;
        }
    }
}

class Differential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (auto& b : baseMemory) b = uint8_t(rng());
    }
};

bool Contains(std::initializer_list<int> list, int v) {
    for (int x : list) if (x == v) return true;
    return false;
}

TEST_F(Differential, UnprefixedOpcodes) {
    for (int op = 0; op < 256; ++op) {
        // Stops and prefixes are covered elsewhere.
        if (Contains({0x76, 0xD3, 0xDB, 0xCB, 0xDD, 0xED, 0xFD}, op)) continue;
        Departures d;
        if ((op >= 0xA8 && op <= 0xB7) || op == 0xEE || op == 0xF6) d.flagMask &= ~kFlagH;  // H after OR and XOR
        if (op == 0x37 || op == 0x3F) d.flagMask &= ~(kFlagH | kFlagN);  // SCF and CCF keep H and N
        if ((op & 0xCF) == 0x09) d.flagMask &= ~kFlagH;                   // 16-bit ADD keeps H
        if (op == 0xF3 || op == 0xFB) d.iffFree = true;                   // DI and EI change nothing
        d.daaRules = op == 0x27;
        SCOPED_TRACE(Hex({uint8_t(op)}));
        CheckInstruction({uint8_t(op)}, d, op == 0x27 ? 2000 : 400);
        if (HasFatalFailure()) return;
    }
}

TEST_F(Differential, CbOpcodes) {
    for (int op = 0; op < 256; ++op) {
        Departures d;
        // SLL shifts in 0: compared with the library's SLA.
        if (op >= 0x30 && op <= 0x37) d.libraryBytes = {0xCB, uint8_t(op - 0x10)};
        SCOPED_TRACE(Hex({0xCB, uint8_t(op)}));
        CheckInstruction({0xCB, uint8_t(op)}, d);
        if (HasFatalFailure()) return;
    }
}

const std::initializer_list<int> kEdInstructions = {
    0x42, 0x43, 0x44, 0x45, 0x47, 0x4A, 0x4B, 0x4D, 0x4F, 0x52, 0x53, 0x57, 0x5A, 0x5B, 0x5F, 0x62,
    0x67, 0x6A, 0x6F, 0x72, 0x73, 0x7A, 0x7B, 0xA0, 0xA1, 0xA8, 0xA9, 0xB0, 0xB1, 0xB8, 0xB9};

TEST_F(Differential, EdOpcodes) {
    for (int op : kEdInstructions) {
        Departures d;
        if ((op & 0xC7) == 0x42) d.flagMask &= ~kFlagH;  // 16-bit ADC and SBC take H from bit 3
        if (op == 0x5F) d.readsR = true;                  // LD A,R: see Departures
        if (op == 0xB0 || op == 0xB1 || op == 0xB8 || op == 0xB9) d.repeating = true;
        SCOPED_TRACE(Hex({0xED, uint8_t(op)}));
        CheckInstruction({0xED, uint8_t(op)}, d);
        if (HasFatalFailure()) return;
    }
}

const std::initializer_list<int> kIndexInstructions = {
    0x09, 0x19, 0x21, 0x22, 0x23, 0x29, 0x2A, 0x2B, 0x34, 0x35, 0x36, 0x39, 0x46, 0x4E,
    0x56, 0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77, 0x7E, 0x86, 0x8E,
    0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9};

TEST_F(Differential, IndexOpcodes) {
    for (int prefix : {0xDD, 0xFD}) {
        for (int op : kIndexInstructions) {
            Departures d;
            if ((op & 0xCF) == 0x09) d.flagMask &= ~kFlagH;       // 16-bit ADD keeps H
            if (op == 0xAE || op == 0xB6) d.flagMask &= ~kFlagH;  // H after OR and XOR
            SCOPED_TRACE(Hex({uint8_t(prefix), uint8_t(op)}));
            CheckInstruction({uint8_t(prefix), uint8_t(op)}, d);
            if (HasFatalFailure()) return;
        }
        for (int operation = 0; operation < 32; ++operation) {
            uint8_t o = uint8_t(operation << 3 | 6);
            Departures d;
            // SLL shifts in 0: compared with the library's SLA.
            if (operation == 6) d.libraryBytes = {uint8_t(prefix), 0xCB, 0, 0x26};
            SCOPED_TRACE(Hex({uint8_t(prefix), 0xCB, o}));
            CheckInstruction({uint8_t(prefix), 0xCB, 0, o}, d);
            if (HasFatalFailure()) return;
        }
    }
}

// ----------------------------------------------------------- stops ---

// Every opcode outside the implemented set stops with PC on its first byte,
// every register and every byte of memory as before.
void CheckStops(const std::vector<uint8_t>& bytes) {
    for (int n = 0; n < 3; ++n) {
        State before = RandomState();
        std::memcpy(memoryImage, baseMemory, sizeof baseMemory);
        for (size_t i = 0; i < bytes.size(); ++i) memoryImage[uint16_t(before.PC + i)] = bytes[i];
        std::memcpy(libraryMemory, memoryImage, sizeof memoryImage);
        LoadCore(before);
        StopCause cause = RunOneInstruction();
        State after = SaveCore();
        ASSERT_EQ(cause, StopCause::Instruction) << Hex(bytes);
        ASSERT_EQ(std::memcmp(&before, &after, sizeof before), 0)
            << Hex(bytes) << "\n  before: " << Describe(before) << "\n  after:  " << Describe(after);
        ASSERT_EQ(std::memcmp(memoryImage, libraryMemory, sizeof memoryImage), 0) << Hex(bytes);
        ASSERT_EQ(runControl & kRunning, 0);
    }
}

TEST_F(Differential, EverythingElseStopsOnItsFirstByte) {
    for (int op : {0x76, 0xD3, 0xDB}) CheckStops({uint8_t(op)});
    for (int op = 0; op < 256; ++op)
        if (!Contains(kEdInstructions, op) && op != 0xED) CheckStops({0xED, uint8_t(op)});
    for (int prefix : {0xDD, 0xFD}) {
        for (int op = 0; op < 256; ++op)
            if (!Contains(kIndexInstructions, op) && op != 0xCB) CheckStops({uint8_t(prefix), uint8_t(op)});
        for (int o = 0; o < 256; ++o)
            if ((o & 7) != 6) CheckStops({uint8_t(prefix), 0xCB, 0x05, uint8_t(o)});
        if (HasFatalFailure()) return;
    }
}

// ------------------------------------------------------ exact core ---

// The exact core (the default) against the library with nothing masked:
// every register, every flag bit, R, IFF1 and IFF2, and memory after one
// step. Then BIT 0,(HL) runs on both: its bits 5 and 3 show the internal
// address register the instruction left.
class ExactDifferential : public Differential {
protected:
    void SetUp() override { exactCoreInUse = true; }
    void TearDown() override { exactCoreInUse = false; }
};

void CheckExact(std::vector<uint8_t> bytes, int cases = 300) {
    for (int n = 0; n < cases; ++n) {
        State before = RandomState();
        std::memcpy(memoryImage, baseMemory, sizeof baseMemory);
        std::memcpy(libraryMemory, baseMemory, sizeof baseMemory);
        if (bytes.size() == 4) bytes[2] = RandomByte();  // DD CB d o
        PlaceInstruction(before, bytes, bytes);

        LoadCore(before);
        StopCause cause = RunOneInstruction();
        State core = SaveCore();

        Z80EX_CONTEXT* cpu = z80ex_create(LibraryRead, nullptr, LibraryWrite, nullptr, LibraryPortRead, nullptr,
                                          LibraryPortWrite, nullptr, LibraryIntRead, nullptr);
        auto load = [cpu](const State& s) {
            z80ex_set_reg(cpu, regAF, s.AF); z80ex_set_reg(cpu, regBC, s.BC);
            z80ex_set_reg(cpu, regDE, s.DE); z80ex_set_reg(cpu, regHL, s.HL);
            z80ex_set_reg(cpu, regAF_, s.altAF); z80ex_set_reg(cpu, regBC_, s.altBC);
            z80ex_set_reg(cpu, regDE_, s.altDE); z80ex_set_reg(cpu, regHL_, s.altHL);
            z80ex_set_reg(cpu, regIX, s.IX); z80ex_set_reg(cpu, regIY, s.IY);
            z80ex_set_reg(cpu, regSP, s.SP); z80ex_set_reg(cpu, regPC, s.PC);
            z80ex_set_reg(cpu, regI, s.I); z80ex_set_reg(cpu, regR, s.R); z80ex_set_reg(cpu, regR7, s.R & 0x80);
            z80ex_set_reg(cpu, regIM, 0);
            z80ex_set_reg(cpu, regIFF1, s.iff1); z80ex_set_reg(cpu, regIFF2, s.iff2);
        };
        auto save = [cpu]() {
            return State{z80ex_get_reg(cpu, regAF), z80ex_get_reg(cpu, regBC), z80ex_get_reg(cpu, regDE),
                         z80ex_get_reg(cpu, regHL), z80ex_get_reg(cpu, regIX), z80ex_get_reg(cpu, regIY),
                         z80ex_get_reg(cpu, regSP), z80ex_get_reg(cpu, regPC), z80ex_get_reg(cpu, regAF_),
                         z80ex_get_reg(cpu, regBC_), z80ex_get_reg(cpu, regDE_), z80ex_get_reg(cpu, regHL_),
                         uint8_t(z80ex_get_reg(cpu, regI)),
                         uint8_t((z80ex_get_reg(cpu, regR) & 0x7F) | (z80ex_get_reg(cpu, regR7) & 0x80)),
                         uint8_t(z80ex_get_reg(cpu, regIFF1)), uint8_t(z80ex_get_reg(cpu, regIFF2))};
        };
        auto step = [cpu]() {
            do z80ex_step(cpu); while (z80ex_last_op_type(cpu) != 0);
        };
        load(before);
        step();
        State library = save();

        std::string context = "instruction " + Hex(bytes) + "from " + Describe(before) +
                              "\n  core:    " + Describe(core) + "\n  library: " + Describe(library);
        EXPECT_EQ(cause, StopCause::Interrupt) << context;
        EXPECT_EQ(std::memcmp(&core, &library, sizeof core), 0) << context;
        if (std::memcmp(memoryImage, libraryMemory, sizeof memoryImage) != 0) {
            for (unsigned a = 0; a < 0x10000; ++a)
                ASSERT_EQ(memoryImage[a], libraryMemory[a]) << "memory at " << a << ", " << context;
        }

        // BIT 0,(HL) where both now are.
        PlaceInstruction(library, {0xCB, 0x46}, {0xCB, 0x46});
        cause = RunOneInstruction();
        State coreAfter = SaveCore();
        step();
        State libraryAfter = save();
        z80ex_destroy(cpu);
        ASSERT_EQ(coreAfter.AF, libraryAfter.AF) << "BIT 0,(HL) after " << context;
        if (testing::Test::HasFailure()) return;
    }
}

bool IsStop(const std::vector<uint8_t>& bytes) {
    uint8_t first = bytes[0], second = bytes.size() > 1 ? bytes[1] : 0;
    if (first == 0x76 || first == 0xD3 || first == 0xDB) return true;
    if (first == 0xED) return (second >= 0x40 && second < 0x80 && (second & 6) == 0) || (second & 0xE6) == 0xA2;
    if (first == 0xDD || first == 0xFD) return second == 0x76 || second == 0xD3 || second == 0xDB;
    return false;
}

TEST_F(ExactDifferential, UnprefixedOpcodes) {
    for (int op = 0; op < 256; ++op) {
        if (Contains({0xCB, 0xDD, 0xED, 0xFD}, op) || IsStop({uint8_t(op)})) continue;
        SCOPED_TRACE(Hex({uint8_t(op)}));
        CheckExact({uint8_t(op)}, op == 0x27 ? 3000 : 300);
        if (HasFailure()) return;
    }
}

TEST_F(ExactDifferential, CbOpcodes) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(Hex({0xCB, uint8_t(op)}));
        CheckExact({0xCB, uint8_t(op)});
        if (HasFailure()) return;
    }
}

// The block instructions run one iteration per step on both sides.
TEST_F(ExactDifferential, EdOpcodes) {
    for (int op = 0; op < 256; ++op) {
        if (op == 0xED || IsStop({0xED, uint8_t(op)})) continue;
        SCOPED_TRACE(Hex({0xED, uint8_t(op)}));
        CheckExact({0xED, uint8_t(op)});
        if (HasFailure()) return;
    }
}

// Every second byte but the prefixes (which start an instruction of their
// own) and the stops, and every DD CB / FD CB operation.
TEST_F(ExactDifferential, IndexOpcodes) {
    for (int prefix : {0xDD, 0xFD}) {
        for (int op = 0; op < 256; ++op) {
            if (Contains({0xCB, 0xDD, 0xED, 0xFD}, op) || IsStop({uint8_t(prefix), uint8_t(op)})) continue;
            SCOPED_TRACE(Hex({uint8_t(prefix), uint8_t(op)}));
            CheckExact({uint8_t(prefix), uint8_t(op)});
            if (HasFailure()) return;
        }
        for (int o = 0; o < 256; ++o) {
            SCOPED_TRACE(Hex({uint8_t(prefix), 0xCB, uint8_t(o)}));
            CheckExact({uint8_t(prefix), 0xCB, 0, uint8_t(o)});
            if (HasFailure()) return;
        }
    }
}

// A prefix before another prefix only costs its fetch.
TEST_F(ExactDifferential, PrefixesInARow) {
    for (std::vector<uint8_t> bytes : std::vector<std::vector<uint8_t>>{
             {0xDD, 0xDD, 0x21}, {0xDD, 0xFD, 0x23}, {0xFD, 0xDD, 0x7C}, {0xDD, 0xED, 0x44}, {0xFD, 0xED, 0x6F}}) {
        SCOPED_TRACE(Hex(bytes));
        CheckExact(bytes, 100);
        if (HasFailure()) return;
    }
}

// HALT and the port instructions stop on their first byte as in the design,
// with nothing changed, not even R.
TEST_F(ExactDifferential, PortInstructionsAndHaltStillStop) {
    for (int op : {0x76, 0xD3, 0xDB}) {
        CheckStops({uint8_t(op)});
        CheckStops({0xDD, uint8_t(op)});
        CheckStops({0xFD, uint8_t(op)});
    }
    for (int op = 0; op < 256; ++op)
        if (IsStop({0xED, uint8_t(op)})) CheckStops({0xED, uint8_t(op)});
}

}  // namespace
