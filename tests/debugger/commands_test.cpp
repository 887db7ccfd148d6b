// The debugger's commands on memoryImage and cpuRegisters, its dispatch, and
// its entry and loop up to the point where control leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger_support.h"

namespace {

class Debugger : public ::testing::Test {
protected:
    void SetUp() override { ResetMachine(); }

    static std::string Run(const std::string& line, DebugResult expected = kDebugDone) {
        DebugResult result = kDebugDone;
        std::string output = CaptureOutput([&] { result = RunCommand(line); });
        EXPECT_EQ(result, expected) << line;
        return output;
    }
    static void Poke(uint16_t address, const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) memoryImage[address++] = b;
    }
    static std::vector<uint8_t> Peek(uint16_t address, unsigned count) {
        std::vector<uint8_t> bytes;
        while (count--) bytes.push_back(memoryImage[address++]);
        return bytes;
    }
    // Runs body until control leaves by a ControlTransfer; returns its target.
    template <typename Body>
    static LoopTarget Leave(Body body, std::string* output = nullptr) {
        LoopTarget target = LoopTarget::CommandLoop;
        std::string text = CaptureOutput([&] {
            try {
                body();
                ADD_FAILURE() << "control did not leave";
            } catch (const ControlTransfer& transfer) {
                target = transfer.target;
            }
        });
        if (output) *output = text;
        return target;
    }
};

}  // namespace

// ----------------------------------------------------------------- dispatch ---

TEST_F(Debugger, DispatchesCommandLettersAndRejectsOthers) {
    const std::pair<const char*, DebugResult> cases[] = {
        {"", kDebugDone},        {"   \t", kDebugDone},  {"X", kDebugSyntaxError},
        {"B", kDebugSyntaxError}, {"BX", kDebugSyntaxError}, {"Q 1", kDebugSyntaxError},
        {"H 1", kDebugSyntaxError}, {"q", kDebugQuit},  {"  Q  ", kDebugQuit},
        {"bl", kDebugDone},      {"B L", kDebugDone},   {"BL x", kDebugSyntaxError},
    };
    for (const auto& [line, result] : cases) Run(line, result);
}

TEST_F(Debugger, HelpTextIsTheSameForHAndQuestionMark) {
    std::string help = Run("H");
    EXPECT_EQ(Run("?"), help);
    EXPECT_EQ(help.substr(0, 18), "Register setzen:\r\n");
    EXPECT_NE(help.find("Name des 16-Bit Registers\n\r\nRegister       : R\r\n"), std::string::npos);
    EXPECT_NE(help.find("Byte \x84ndern    : E Start [String]\r\n"), std::string::npos);
    EXPECT_NE(help.find("Op \x81" "berspringen: O\t\t\tIP erh\x94hen     : O Anzahl\r\n"), std::string::npos);
    EXPECT_NE(help.find("BP l\x94schen     : BC Nummer\t\tBP aktivieren  : BE Nummer\r\n"), std::string::npos);
    EXPECT_EQ(help.substr(help.size() - 42), "Go             : G\r\n\nalle Zahlen in Hex\n\r\n");
    EXPECT_EQ(help,
              "Register setzen:\r\n"
              "RF [=] [Sx][Zx][Ax][Px][Cx]\r\n"
              "Rreg8  [=] yy    mit reg8  = Name des  8-Bit Registers\r\n"
              "Rreg16 [=] yyyy  mit reg16 = Name des 16-Bit Registers\n\r\n"
              "Register       : R\r\n"
              "Hex-Dump       : D [Start [L Anzahl | Ende]]\r\n"
              "List           : L [Start [L Anzahl | Ende]]\r\n"
              "Byte \x84ndern    : E Start [String]\r\n"
              "Inhalt schieben: M Start [L Anzahl | Ende] Ziel\r\n"
              "Speicher f\x81llen: F Start [L Anzahl | Ende] String\r\n"
              "String suchen  : S Start [L Anzahl | Ende] String\r\n"
              "Op \x81" "berspringen: O\t\t\tIP erh\x94hen     : O Anzahl\r\n"
              "BP setzen      : BP [Adresse]\r\n"
              "BP l\x94schen     : BC Nummer\t\tBP aktivieren  : BE Nummer\r\n"
              "BP deaktivieren: BD Nummer\t\tBPs listen     : BL\r\n"
              "Trace          : T [Anzahl]\r\n"
              "Proceed        : P [Anzahl]\r\n"
              "Quit           : Q\r\n"
              "Go             : G\r\n\n"
              "alle Zahlen in Hex\n\r\n");
    ResetMachine(false);
    EXPECT_EQ(Run("H"), help);  // minnow prints the same text
}

// ---------------------------------------------------------------- registers ---

TEST_F(Debugger, ShowsTheZ80Registers) {
    cpuRegisters.F = kFlagZ | kFlagPV;
    cpuRegisters.auxFlags = kAuxAltN | kAuxIff1;
    cpuRegisters.SP = 0xFFEE;
    cpuRegisters.PC = 0x100;
    cpuRegisters.SetHL(0x1234);
    cpuRegisters.altF = kFlagC;
    cpuRegisters.altH = 0xAB;
    cpuRegisters.IY = 0xBEEF;
    cpuRegisters.R = 0x7F;
    Poke(0x100, {0xC3, 0x03, 0x01});
    EXPECT_EQ(Run("R"),
              "F =S0Z1A0P1N0C0 A =00 BC =0000 DE =0000 HL =1234 PC=0100 SP=FFEE\r\n"
              "F'=S0Z0A0P0N1C1 A'=00 BC'=0000 DE'=0000 HL'=AB00 IX=0000 IY=BEEF R=7F I=00 IFF=1\r\n"
              "0100 C3 03 01       JP      0103\r\n");
}

TEST_F(Debugger, ShowsThe8080Registers) {
    ResetMachine(false);
    cpuRegisters.F = kFlagS | kFlagH | kFlagC;
    cpuRegisters.auxFlags = kAuxN;  // no N in the 8080 display
    cpuRegisters.A = 0x5A;
    cpuRegisters.PC = 0x200;
    breakpointTable[kFirstUserEntry] = {0x200, 0, kBreakpointDefinedFlag | kBreakpointEnabled, false};
    EXPECT_EQ(Run("R"),
              "F=S1Z0A1P0C1 A=5A BC=0000 DE=0000 HL=0000 PC=0200 SP=0000 IFF=0\r\n"
              "0200 00             NOP                 ;Br 0 (e)\r\n");
}

TEST_F(Debugger, SetsRegistersAndFlags) {
    struct Case {
        const char* line;
        DebugResult result;
    };
    const Case cases[] = {
        {"RA=7F", kDebugDone},     {"ra 100", kDebugBadNumber}, {"RBC=10000", kDebugBadNumber},
        {"RHL 12 34", kDebugBadNumber}, {"RX 1", kDebugSyntaxError}, {"RA5", kDebugSyntaxError},
        {"RA", kDebugSyntaxError}, {"rpc 200", kDebugDone},      {"RSP=FFFE", kDebugDone},
        {"RHL' 1234", kDebugDone}, {"RI 5", kDebugDone},         {"RR 7F", kDebugDone},
        {"RDE = 0BEEF", kDebugDone}, {"RB' 9", kDebugDone},      {"RIY ff", kDebugDone},
    };
    for (const Case& c : cases) Run(c.line, c.result);
    EXPECT_EQ(cpuRegisters.A, 0x7F);
    EXPECT_EQ(cpuRegisters.BC(), 0x0000);
    EXPECT_EQ(cpuRegisters.HL(), 0x0000);
    EXPECT_EQ(cpuRegisters.PC, 0x0200);
    EXPECT_EQ(cpuRegisters.SP, 0xFFFE);
    EXPECT_EQ(cpuRegisters.altH, 0x12);
    EXPECT_EQ(cpuRegisters.altL, 0x34);
    EXPECT_EQ(cpuRegisters.I, 0x05);
    EXPECT_EQ(cpuRegisters.R, 0x7F);
    EXPECT_EQ(cpuRegisters.DE(), 0xBEEF);
    EXPECT_EQ(cpuRegisters.altB, 0x09);
    EXPECT_EQ(cpuRegisters.IY, 0x00FF);
}

TEST_F(Debugger, SetsFlagsWithRF) {
    cpuRegisters.F = kFlagZ;
    cpuRegisters.auxFlags = kAuxN;
    Run("RF S1 Z0");
    EXPECT_EQ(cpuRegisters.F, kFlagS);
    Run("RF=c1");
    EXPECT_EQ(cpuRegisters.F, kFlagS | kFlagC);
    Run("rf a1 p 1 c0 c1");  // the last setting of a flag wins
    EXPECT_EQ(cpuRegisters.F, kFlagS | kFlagH | kFlagPV | kFlagC);
    for (const char* bad : {"RF", "RF =", "RF N1", "RF S2", "RF S1,Z1", "RF S1 Z"}) Run(bad, kDebugSyntaxError);
    EXPECT_EQ(cpuRegisters.F, kFlagS | kFlagH | kFlagPV | kFlagC);
    EXPECT_EQ(cpuRegisters.auxFlags, kAuxN);  // N cannot be set or cleared
    Run("RF' Z1");
    EXPECT_EQ(cpuRegisters.altF, kFlagZ);
}

TEST_F(Debugger, The8080HasNoZ80RegisterNames) {
    ResetMachine(false);
    for (const char* bad : {"RIX 0", "RF' S1", "RR 1", "RA' 1", "RHL' 1"}) Run(bad, kDebugSyntaxError);
    Run("RHL 1234");
    EXPECT_EQ(cpuRegisters.HL(), 0x1234);
}

TEST_F(Debugger, RWithoutArgumentsResetsTheListAddress) {
    cpuRegisters.PC = 0x300;
    Run("L 100 L 1");
    Run("RPC 400");
    Run("L L 1", kDebugBadNumber);  // L cannot start a range: the list address stays
    EXPECT_EQ(Run("L 0 L 0").substr(0, 4), "0000");
    Run("R");
    EXPECT_EQ(Run("L").substr(0, 4), "0400");
}

// ------------------------------------------------------------------- memory ---

TEST_F(Debugger, DumpsBlocksFromTheDumpAddress) {
    for (unsigned a = 0; a < 0x100; ++a) memoryImage[a] = uint8_t(a);
    std::string first = Run("D");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 8);
    EXPECT_EQ(first.substr(0, 71),
              "0000\t00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F ................\r\n");
    EXPECT_EQ(Run("D").substr(0, 5), "0080\t");
}

TEST_F(Debugger, DumpShowsAPartialBlock) {
    Poke(0x105, {0x41, 0xC1, 0x0D, 0x7F});
    std::string line = Run("D 105 L 4");
    // Blanks for the bytes outside the range, the minus sign at position 28,
    // and the line ends after the character of the last byte.
    EXPECT_EQ(line, "0100\t" + std::string(15, ' ') + "41 C1 0D-7F" + std::string(27, ' ') + "AA.\x7F\r\n");
    EXPECT_EQ(line[28], '-');
}

TEST_F(Debugger, DumpWrapsAndReportsBadRanges) {
    memoryImage[0xFFFF] = 0x31;
    std::string wrapped = Run("D 0FFFF L 2");
    EXPECT_EQ(wrapped,
              "FFF0\t" + std::string(23, ' ') + "-" + std::string(21, ' ') + "31" + std::string(16, ' ') + "1\r\n" +
              "0000\t00" + std::string(21, ' ') + "-" + std::string(24, ' ') + ".\r\n");
    Run("D 10000", kDebugBadNumber);
    Run("D 100 L", kDebugSyntaxError);
    Run("D 100 200 300", kDebugSyntaxError);
    // A failing count still moves the dump address to the new start.
    Run("D 300 L 1G", kDebugBadNumber);
    EXPECT_EQ(Run("D L 0", kDebugBadNumber).size(), 0u);  // bad number: nothing printed
    EXPECT_EQ(Run("D").substr(0, 5), "0300\t");
}

TEST_F(Debugger, EntersByteListsAndWritesNothingOnAFault) {
    Run("E 100 'AB' 1234");
    EXPECT_EQ(Peek(0x100, 4), (std::vector<uint8_t>{0x41, 0x42, 0x34, 0x12}));
    Run("E 200 'AB", kDebugSyntaxError);
    Run("E 200 1 2 X", kDebugSyntaxError);
    EXPECT_EQ(Peek(0x200, 2), (std::vector<uint8_t>{0, 0}));
    Run("E FFFF 1 2");
    EXPECT_EQ(memoryImage[0xFFFF], 1);
    EXPECT_EQ(memoryImage[0x0000], 2);
    Run("E 1G 1", kDebugBadNumber);
}

TEST_F(Debugger, ByteEditorAsksPerAddress) {
    Poke(0x200, {0xC3, 0x11, 0x22, 0x33});
    scriptedLines = {"", "5", "123", "X", " 7 junk", "."};
    std::string output = Run("E 200");
    EXPECT_EQ(output, "0200 C3: 0201 11: 0202 22: 0202 22: 0202 22: 0203 33: ");
    EXPECT_EQ(Peek(0x200, 4), (std::vector<uint8_t>{0xC3, 0x05, 0x07, 0x33}));
}

TEST_F(Debugger, FillsWithARepeatedList) {
    Run("F 100 L 8 1 2 3");
    EXPECT_EQ(Peek(0x100, 9), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 0}));
    for (const char* bad : {"F 100 'AB'", "F 100 L 8", "F 100 L 8 'A", "F 100 L 1G 1", "F", "F 300 L 4 ''"})
        Run(bad, kDebugSyntaxError);
    EXPECT_EQ(memoryImage[0x300], 0);
    // F 100 1 2: the end 1 lies below the start, so the count wraps to FF02h.
    Run("F 100 1 2");
    EXPECT_EQ(memoryImage[0x00FF], 0);
    EXPECT_EQ(memoryImage[0x0100], 2);
    EXPECT_EQ(memoryImage[0xFFFF], 2);
    EXPECT_EQ(memoryImage[0x0001], 2);
    EXPECT_EQ(memoryImage[0x0002], 0);
}

TEST_F(Debugger, SearchesForEveryOccurrence) {
    Poke(0x100, {'C', 'P', '/', 'M'});
    Poke(0x7FFC, {'C', 'P', '/', 'M'});
    Poke(0x7FFD + 3, {});
    Poke(0x200, {'A', 'A', 'A'});
    EXPECT_EQ(Run("S 100 7FFF 'CP/M'"), "0100\r\n7FFC\r\n");
    EXPECT_EQ(Run("S 100 7FFE 'CP/M'"), "0100\r\n");  // the last match does not fit
    EXPECT_EQ(Run("S 200 L 3 'AA'"), "0200\r\n0201\r\n");  // overlapping matches
    EXPECT_EQ(Run("S 100 L 3 'ABCD'"), "");
    Poke(0xFFFF, {'X'});
    Poke(0x0000, {'Y'});
    EXPECT_EQ(Run("S FFF0 L 20 'XY'"), "FFFF\r\n");  // a match across the wrap
    EXPECT_EQ(Run("S 0 FFFF 'C'"), "");  // the count 10000h becomes 0
    Run("S 100 L 3", kDebugSyntaxError);
    Run("S 100 'A'", kDebugSyntaxError);
}

TEST_F(Debugger, MovesOverlappingAreasWithoutSmearing) {
    for (unsigned i = 0; i < 16; ++i) memoryImage[0x100 + i] = uint8_t(i + 1);
    Run("M 100 L 10 101");
    EXPECT_EQ(Peek(0x100, 3), (std::vector<uint8_t>{1, 1, 2}));
    EXPECT_EQ(memoryImage[0x110], 16);
    Run("M 101 L 10 100");
    EXPECT_EQ(Peek(0x100, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(memoryImage[0x10F], 16);
    for (const char* bad : {"M 100 L 10", "M 100 L 10 1G", "M 100 L 10 200 300", "M 100 200", "M"})
        Run(bad, kDebugSyntaxError);

    // Overlapping across the wrap from FFFFh to 0000h, in both directions:
    // the target gets the source's bytes as they were.
    const std::vector<uint8_t> sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto fill = [&](uint16_t at) {
        for (uint8_t b : sixteen) memoryImage[at++] = b;
    };
    auto wrappedPeek = [](uint16_t at) {
        std::vector<uint8_t> bytes;
        for (unsigned i = 0; i < 16; ++i) bytes.push_back(memoryImage[uint16_t(at + i)]);
        return bytes;
    };
    fill(0xFFF8);
    Run("M FFF8 L 10 0");
    EXPECT_EQ(wrappedPeek(0x0000), sixteen);
    fill(0x0000);
    Run("M 0 L 10 FFF8");
    EXPECT_EQ(wrappedPeek(0xFFF8), sixteen);
}

// -------------------------------------------------------------------- listing ---

TEST_F(Debugger, ListsInstructionsOrBytes) {
    cpuRegisters.PC = 0x100;
    debugger.listAddress = 0x100;
    Poke(0x100, {0x3E, 0x41, 0x00, 0xC3, 0x00, 0x01});
    std::string listing = Run("L");
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 15);
    EXPECT_EQ(listing.substr(0, 32), "0100 3E 41          LD      A,41");
    EXPECT_EQ(Run("L").substr(0, 4), "0112");  // goes on after the last one
    // A byte count lists every instruction that begins inside it.
    EXPECT_EQ(Run("L 100 103"), "0100 3E 41          LD      A,41\r\n"
                                "0102 00             NOP     \r\n"
                                "0103 C3 00 01       JP      0100\r\n");
    EXPECT_EQ(Run("L 100 L 1"), "0100 3E 41          LD      A,41\r\n");
    Run("L 100 L 1 x", kDebugSyntaxError);
    // A failing count, end or rest still moves the list address to the start.
    const std::pair<const char*, DebugResult> failures[] = {
        {"L 300 L 1G", kDebugBadNumber}, {"L 300 2G", kDebugBadNumber}, {"L 300 400 500", kDebugSyntaxError}};
    for (const auto& [bad, result] : failures) {
        debugger.listAddress = 0x100;
        EXPECT_EQ(Run(bad, result), "");
        EXPECT_EQ(Run("L").substr(0, 4), "0300") << bad;
    }
}

// ------------------------------------------------------------- breakpoints ---

TEST_F(Debugger, BreakpointCommandsAndTheirMessages) {
    Run("BP 100");
    Run("BP200");
    EXPECT_EQ(Run("BL"), "0 e 0100\r\n1 e 0200\r\n");
    Run("BD 1");
    EXPECT_EQ(Run("BL"), "0 e 0100\r\n1 d 0200\r\n");
    Run("BE 1");
    Run("BC 0");
    Run("BP 300");
    EXPECT_EQ(Run("BL"), "0 e 0300\r\n1 e 0200\r\n");  // the lowest free number again
    Run("BP 300", kDebugBreakpointDefined);
    Run("BD 1");
    Run("BP 200", kDebugBreakpointDefined);  // disabled ones count too
    for (unsigned a = 0x400; a < 0x408; ++a) Run("BP " + std::to_string(a));
    Run("BP 500", kDebugTooManyBreakpoints);
    Run("BC 9");
    Run("BC 9", kDebugBreakpointNotFound);
    Run("BC 10", kDebugBadNumber);
    Run("BC A", kDebugBadNumber);
    Run("BC 1 2", kDebugSyntaxError);
    Run("BP 1G", kDebugBadNumber);
    Run("BP 100 200", kDebugSyntaxError);
}

TEST_F(Debugger, BreakpointCommandsDefaultToTheProgramCounter) {
    cpuRegisters.PC = 0x1234;
    Run("BE", kDebugBreakpointNotFound);
    Run("BP");
    EXPECT_EQ(Run("BL"), "0 e 1234\r\n");
    Run("BD");
    EXPECT_EQ(Run("BL"), "0 d 1234\r\n");
    Run("BC");
    EXPECT_EQ(Run("BL"), "");
}

// ------------------------------------------------------------ go and steps ---

TEST_F(Debugger, GoTakesAStartAndAStopAddress) {
    cpuRegisters.PC = 0x100;
    Run("G ,200", kDebugResume);
    EXPECT_EQ(cpuRegisters.PC, 0x100);
    EXPECT_EQ(breakpointTable[0].address, 0x200);
    EXPECT_TRUE(breakpointTable[0].flags & kBreakpointEnabled);
    ClearTemporaries();
    Run("G 300", kDebugResume);
    EXPECT_EQ(cpuRegisters.PC, 0x300);
    EXPECT_FALSE(breakpointTable[0].flags & kBreakpointDefinedFlag);
    Run("g 400 , 500", kDebugResume);
    EXPECT_EQ(cpuRegisters.PC, 0x400);
    EXPECT_EQ(breakpointTable[0].address, 0x500);
    for (const char* bad : {"G 100,200,300", "G ,200,300", "G 100 200", "G 100,", "G ,,200"})
        Run(bad, kDebugSyntaxError);
    Run("G 1G", kDebugBadNumber);
    Run("G ,1G", kDebugBadNumber);
}

TEST_F(Debugger, StepsPlantTheNextInstructionAndTheTarget) {
    struct Case {
        const char* command;
        std::vector<uint8_t> code;
        bool z80;
        int next, target;  // -1: entry not defined
    };
    const Case cases[] = {
        {"T", {0x20, 0x10}, true, 0x102, 0x112},              // JR NZ: both
        {"T", {0x18, 0x00}, true, 0x102, 0x102},              // JR +0
        {"T", {0xCD, 0x00, 0x30}, true, 0x103, 0x3000},       // T into a call
        {"P", {0xCD, 0x00, 0x30}, true, 0x103, -1},           // P over it
        {"P", {0xFF}, true, 0x101, -1},                       // RST is a call
        {"P", {0xC3, 0x00, 0x30}, true, 0x103, 0x3000},       // P follows jumps
        {"T", {0xC9}, true, 0x101, 0xBEEF},                   // RET: the word at SP
        {"T", {0xE9}, true, 0x101, 0x1234},                   // JP (HL)
        {"T", {0xDD, 0xE9}, true, 0x102, 0x4321},             // JP (IX)
        {"T", {0xDD, 0xE9}, false, 0x102, -1},                // no IX on the 8080
        {"T", {0xCB, 0x46}, true, 0x102, -1},                 // BIT: no transfer
        {"T", {0x3E, 0x01}, true, 0x102, -1},
        {"T", {0xD3, 0x10}, true, 0x102, -1},                 // OUT: the core stops at it anyway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + (" " + std::to_string(c.code[0])));
        ResetMachine(c.z80);
        cpuRegisters.PC = 0x100;
        cpuRegisters.SP = 0x8000;
        WriteWord(0x8000, 0xBEEF);
        cpuRegisters.SetHL(0x1234);
        cpuRegisters.IX = 0x4321;
        Poke(0x100, c.code);
        Run(c.command, kDebugResume);
        EXPECT_EQ(debugger.stepCount, 0);
        EXPECT_EQ(int(breakpointTable[0].address), c.next);
        if (c.target < 0) {
            EXPECT_FALSE(breakpointTable[1].flags & kBreakpointDefinedFlag);
        } else {
            EXPECT_TRUE(breakpointTable[1].flags & kBreakpointDefinedFlag);
            EXPECT_EQ(int(breakpointTable[1].address), c.target);
        }
    }
}

TEST_F(Debugger, StepCountsAndSkips) {
    cpuRegisters.PC = 0x100;
    Poke(0x100, {0x3E, 0x01, 0x76});
    Run("T 3", kDebugResume);
    EXPECT_EQ(debugger.stepCount, 2);
    EXPECT_EQ(debugger.stepMode, StepMode::Trace);
    Run("T 0", kDebugDone);
    Run("P 1G", kDebugBadNumber);
    Run("T 2 3", kDebugSyntaxError);
    Run("O");
    EXPECT_EQ(cpuRegisters.PC, 0x102);
    Run("O");  // past the HALT
    EXPECT_EQ(cpuRegisters.PC, 0x103);
    Run("O FFFF");
    EXPECT_EQ(cpuRegisters.PC, 0x102);
    Run("O 1 2", kDebugSyntaxError);
    Run("O X", kDebugBadNumber);
}

// ---------------------------------------------------------- entry and loop ---

TEST_F(Debugger, EntryAnnouncesOnlyUnexpectedStops) {
    cpuRegisters.PC = 0x200;
    Poke(0x200, {0x76});
    scriptedLines = {"Q"};
    std::string output;
    EXPECT_EQ(Leave([] { EnterDebugger(); }, &output), LoopTarget::CommandLoop);
    EXPECT_EQ(output.substr(0, 52), "\r\nProgrammunterbrechung!\r\nKurzanleitung mit 'H'\r\nF =");
    EXPECT_EQ(endProgramCalls, 1);
    EXPECT_EQ(abortTarget, LoopTarget::DebuggerLoop);

    // At a breakpoint (here the start stop of DEBUG ON) nothing is announced,
    // and the HALT is gone before the registers are shown.
    ResetMachine();
    Poke(0x100, {0x3E, 0x41});
    cpuRegisters.PC = 0x100;
    PlantTemporary(0, 0x100);
    scriptedLines = {"Q"};
    Leave([] { EnterDebugger(); }, &output);
    EXPECT_EQ(output.substr(0, 3), "F =");
    EXPECT_NE(output.find("0100 3E 41          LD      A,41\r\n->"), std::string::npos);
    EXPECT_EQ(memoryImage[0x100], 0x3E);

    // A stop requested by Ctrl-C with DEBUG ON counts as expected too, and
    // ends a T or P with a count.
    ResetMachine();
    lastStopWasInterrupt = true;
    debugger.stepCount = 5;
    scriptedLines = {"Q"};
    Leave([] { EnterDebugger(); }, &output);
    EXPECT_EQ(output.substr(0, 3), "F =");
    EXPECT_FALSE(lastStopWasInterrupt);
    EXPECT_EQ(debugger.stepCount, 0);
}

TEST_F(Debugger, CtrlCDuringTheStopDisplayLandsAtTheDebuggersPrompt) {
    // The first stop of a program at a HALT of its own, with a user
    // breakpoint inserted elsewhere; a Ctrl-C is carried out at the first
    // write of the display (the host's check in every write).
    cpuRegisters.PC = 0x200;
    Poke(0x200, {0x76});
    Poke(0x300, {0x3E});
    Run("BP 300");
    InsertBreakpoints(InsertMode::Go);
    ASSERT_EQ(memoryImage[0x300], kHaltOpcode);
    abortTarget = LoopTarget::CommandLoop;
    beforeOutput = [] {
        beforeOutput = nullptr;
        ReturnToAbortTarget();
    };
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::DebuggerLoop);
    EXPECT_EQ(memoryImage[0x300], 0x3E);
    EXPECT_EQ(endProgramCalls, 0);
}

TEST_F(Debugger, LoopInsertsTheBreakpointsOfTheStepModeAndResumes) {
    cpuRegisters.PC = 0x100;
    Poke(0x100, {0xCD, 0x00, 0x30});
    Poke(0x3000, {0x00, 0xC9});
    breakpointTable[kFirstUserEntry] = {0x3001, 0, kBreakpointDefinedFlag | kBreakpointEnabled, false};
    scriptedLines = {"X", "T"};
    std::string output;
    EXPECT_EQ(Leave([] { DebuggerLoop(); }, &output), LoopTarget::DebuggerEntry);
    EXPECT_EQ(output, "->Syntax - Fehler\r\n->");
    EXPECT_EQ(resumeCalls, 1);
    // Trace: the temporaries only (the user breakpoint's C9 stays).
    EXPECT_EQ(memoryImage[0x103], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x3000], kHaltOpcode);  // T follows the call
    EXPECT_EQ(memoryImage[0x3001], 0xC9);
    RemoveBreakpoints();

    // P over the call inserts the user breakpoint inside it.
    scriptedLines = {"P"};
    debugger.resumed = false;
    Leave([] { DebuggerLoop(); });
    EXPECT_EQ(memoryImage[0x103], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x3000], 0x00);
    EXPECT_EQ(memoryImage[0x3001], kHaltOpcode);
    RemoveBreakpoints();
}

TEST_F(Debugger, GoProceedAndTraceStepOffABreakpointOnTheResumeAddress) {
    // The breakpoint at PC is not inserted for the instruction there: all
    // three stop first at the next instruction (G then goes on, see below).
    for (const char* command : {"G", "P", "T"}) {
        SCOPED_TRACE(command);
        ResetMachine();
        cpuRegisters.PC = 0x100;
        Poke(0x100, {0x3E, 0x41});
        Run("BP");
        scriptedLines = {command};
        Leave([] { DebuggerLoop(); });
        EXPECT_NE(memoryImage[0x100], kHaltOpcode);
        EXPECT_EQ(memoryImage[0x102], kHaltOpcode);
        RemoveBreakpoints();
        EXPECT_EQ(Peek(0x100, 3), (std::vector<uint8_t>{0x3E, 0x41, 0x00}));
    }
}

TEST_F(Debugger, GoGoesOnAfterSteppingOffABreakpoint) {
    // BP 100 and BP 104; G from 0100 stops after one instruction, puts the
    // breakpoints in (0100 again, so that a loop back stops there) and runs on
    // without showing the step; a stop at 0104 is shown.
    cpuRegisters.PC = 0x100;
    Poke(0x100, {0x3E, 0x41, 0x00, 0x00, 0x00});
    Run("BP 100");
    Run("BP 104");
    scriptedLines = {"G"};
    Leave([] { DebuggerLoop(); });
    EXPECT_EQ(memoryImage[0x102], kHaltOpcode);
    RemoveBreakpoints();
    cpuRegisters.PC = 0x102;  // the core stopped at the step's HALT
    std::string output;
    Leave([] { EnterDebugger(); }, &output);
    EXPECT_EQ(output, "");
    EXPECT_EQ(memoryImage[0x100], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x104], kHaltOpcode);
    EXPECT_NE(memoryImage[0x102], kHaltOpcode);
    RemoveBreakpoints();
    cpuRegisters.PC = 0x104;
    scriptedLines = {"Q"};
    Leave([] { EnterDebugger(); }, &output);
    EXPECT_NE(output.find("PC=0104"), std::string::npos) << output;
}

TEST_F(Debugger, LoopGoesOnWithARemainingStepCountWithoutPrompting) {
    cpuRegisters.PC = 0x100;
    debugger.stepCount = 2;
    debugger.stepMode = StepMode::Trace;
    breakpointTable[0] = {0x500, 0, kBreakpointDefinedFlag | kBreakpointEnabled, false};  // stale
    std::string output;
    Leave([] { DebuggerLoop(); }, &output);
    EXPECT_EQ(output, "");
    EXPECT_EQ(debugger.stepCount, 1);
    EXPECT_EQ(breakpointTable[0].address, 0x101);
    EXPECT_EQ(memoryImage[0x500], 0);
    RemoveBreakpoints();

    // The program ended while a step ran: back at the loop without a stop,
    // the remaining count is dropped and the prompt comes.
    EXPECT_TRUE(debugger.resumed);
    scriptedLines = {"Q"};
    Leave([] { DebuggerLoop(); }, &output);
    EXPECT_EQ(output, "->");
    EXPECT_EQ(debugger.stepCount, 0);
}
