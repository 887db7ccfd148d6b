// Labels and source lines in the debugger's commands, Intel mnemonics in
// minnow's listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger_support.h"
#include "symbols/symbols.h"

namespace {

// START: LD A,1 / CALL SUBR / LD DE,DONE / LOOP: JR LOOP / LD HL,(DONE) /
// JP 0000 / SUBR: LD B,2 / RET / DONE: DB ...
const std::vector<uint8_t> kCode = {0x3E, 0x01, 0xCD, 0x11, 0x01, 0x11, 0x20, 0x01, 0x18, 0xFE,
                                    0x2A, 0x20, 0x01, 0xC3, 0x00, 0x00, 0x00, 0x06, 0x02, 0xC9};

// Each test starts from a fresh machine with kCode at 0100h and a symbol table loaded, and clears
// the debug info afterwards.
class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        std::copy(kCode.begin(), kCode.end(), memoryImage + 0x100);
        // Address-name pairs. LOOP and AGAIN share 0108h. ADD and LA are also hex numbers or look
        // like an L count, which the address tests rely on.
        LoadSymbols("0100 START\t0111 SUBR\t0120 DONE\t0108 LOOP\r\n0108 AGAIN 0200 ADD 0300 LA\r\n");
    }
    // Clearing the debug info keeps these symbols out of the tests that follow.
    void TearDown() override { SetCurrentDebugInfo(nullptr); }

    // Each call builds a new DebugInfo and replaces the current one. sourceName is set only when
    // AlignSource accepts the source, so Z falls back to the listing's own lines otherwise.
    static void LoadSymbols(const char* text, const char* listing = nullptr, const char* source = nullptr) {
        auto info = std::make_shared<DebugInfo>();
        ReadSymbolFile(text, 0, &info->symbols);
        if (listing) {
            info->listing = ReadListing(listing);
            info->listingName = "A:HELLO.PRN";
            if (source && AlignSource(source, &info->listing)) info->sourceName = "A:HELLO.ASM";
        }
        SetCurrentDebugInfo(info);
    }
    // Captures all the command prints and checks its result, kDebugDone unless the test expects
    // another.
    static std::string Run(const std::string& line, DebugResult expected = kDebugDone) {
        DebugResult result = kDebugDone;
        std::string output = CaptureOutput([&] { result = RunCommand(line); });
        EXPECT_EQ(result, expected) << line;
        return output;
    }
};

}  // namespace

TEST_F(Labels, ListingShowsLabelLinesAndNamesAddresses) {
    // Every label at an address gets a line of its own before it, and operands equal to a label's
    // address print the label; 0000 has none and stays a number.
    EXPECT_EQ(Run("L START 111"),
              "START:\r\n"
              "0100 3E 01          LD      A,01\r\n"
              "0102 CD 11 01       CALL    SUBR\r\n"
              "0105 11 20 01       LD      DE,DONE\r\n"
              "LOOP:\r\n"
              "AGAIN:\r\n"
              "0108 18 FE          JR      LOOP\r\n"
              "010A 2A 20 01       LD      HL,(DONE)\r\n"
              "010D C3 00 00       JP      0000\r\n"
              "0110 00             NOP     \r\n"
              "SUBR:\r\n"
              "0111 06 02          LD      B,02\r\n");
    // A label can push the breakpoint note past its column: a blank stays.
    LoadSymbols("0120 A_RATHER_LONG_LABEL_NAME_HERE\r\n");
    // Makes user breakpoint 0 at 0105h, so the listed line gets a note.
    Run("BP 105");
    // The operand runs past the note's column, so the note follows after a single blank.
    EXPECT_EQ(Run("L 105 L 1"), "0105 11 20 01       LD      DE,A_RATHER_LONG_LABEL_NAME_HERE ;Br 0 (e)\r\n");
}

TEST_F(Labels, RegisterDisplayNamesTheLabelOfPC) {
    // An address without an exact label prints as nearest label below plus a hex offset: 0105h is
    // START+05, 1300h is LA+1000. At 2000h the offset from LA would be 1D00h, beyond the limit,
    // and 00FFh has no label at or below it.
    const std::pair<uint16_t, const char*> cases[] = {
        {0x0100, "START:\r\n0100 3E 01          LD      A,01\r\n"},
        {0x0105, "START+05:\r\n0105 11 20 01       LD      DE,DONE\r\n"},
        {0x1300, "LA+1000:\r\n1300 00             NOP     \r\n"},
        {0x2000, "2000 00             NOP     \r\n"},  // no label near enough
        {0x00FF, "00FF 00             NOP     \r\n"},  // none below
    };
    for (auto [pc, tail] : cases) {
        cpuRegisters.PC = pc;
        std::string shown = Run("R");
        EXPECT_EQ(shown.substr(shown.find("IFF=0\r\n") + 7), tail) << std::hex << pc;
    }
}

TEST_F(Labels, AddressArgumentsTakeLabels) {
    struct Case {
        const char* line;
        DebugResult result;
        // D advances this to the byte after the last one dumped.
        uint16_t dumpAddress;  // where D left the dump address (0: not a D)
    };
    // "D DONE L 4" dumps 0120h-0123h, leaving 0124h. "LA" reads as L with count A: 100h + Ah =
    // 10Ah. ADD reads as 0ADDh, so one byte gives 0ADEh. A missing offset, a non-hex offset or a
    // minus sign is a bad number.
    const Case dumps[] = {
        {"D DONE L 4", kDebugDone, 0x0124},
        {"D START LOOP", kDebugDone, 0x0109},     // a label beginning with L is an end address
        {"D 100 LA", kDebugDone, 0x010A},         // ... unless a count follows the L
        {"D SUBR+2 L 1", kDebugDone, 0x0114},
        {"D ADD L 1", kDebugDone, 0x0ADE},        // a hexadecimal number stays one
        {"D .ADD L 1", kDebugDone, 0x0201},       // the dot makes it the label
        {"D start l 1", kDebugDone, 0x0101},      // either case
        {"D NOWHERE", kDebugBadNumber, 0},
        {"D START+", kDebugBadNumber, 0},
        {"D START+1G", kDebugBadNumber, 0},
        {"D START-1", kDebugBadNumber, 0},
    };
    for (const Case& c : dumps) {
        // Zeroed first, so a D that failed to move the address would show.
        debugger.dumpAddress = 0;
        Run(c.line, c.result);
        if (c.result == kDebugDone) {
            EXPECT_EQ(debugger.dumpAddress, c.dumpAddress) << c.line;
        }
    }

    // SUBR+1 is 0112h, which BL lists as breakpoint 0, enabled.
    Run("BP SUBR+1");
    EXPECT_EQ(Run("BL"), "0 e 0112\r\n");
    Run("E DONE 'AB'");
    EXPECT_EQ(memoryImage[0x120], 'A');
    // Copies two bytes from 0100h to 0122h, so 0122h gets the LD opcode 3Eh.
    Run("M START L 2 DONE+2");
    EXPECT_EQ(memoryImage[0x122], 0x3E);
    Run("RHL DONE+1");
    EXPECT_EQ(cpuRegisters.HL(), 0x0121);
    Run("RA START", kDebugBadNumber);  // an 8-bit register takes no label
    // With a comma, the second address becomes temporary breakpoint 0 at SUBR; without one the
    // line is a syntax error.
    Run("G START,SUBR", kDebugResume);
    EXPECT_EQ(cpuRegisters.PC, 0x0100);
    EXPECT_EQ(breakpointTable[0].address, 0x0111);
    Run("G START SUBR", kDebugSyntaxError);
}

TEST_F(Labels, HelpNamesTheSymbolCommandsOnlyWhileSymbolsAreLoaded) {
    // The two help texts differ only by the three symbol lines appended while symbols are loaded.
    std::string with = Run("H");
    SetCurrentDebugInfo(nullptr);
    std::string without = Run("H");
    EXPECT_EQ(with, without + "Symbole laden  : N Datei [Offset]\r\n"
                              "Quelltextzeile : Z [Adresse]\r\n"
                              "Adressen auch als Marke, Marke+Offset oder .Marke\r\n");
    // Without symbols a label is no longer accepted as an address.
    Run("D START", kDebugBadNumber);  // without symbols a label is a bad number, as before
}

TEST_F(Labels, ZShowsTheSourceLineOfAnAddress) {
    // START is on the listing's fourth line but the source's second, so the line number shows
    // which file answered.
    const char* listing =
        "\r\n\r\n"
        "                ; greeting\r\n"
        " 0100 3E01      START:\tMVI\tA,1\r\n"
        " 0102 CD1101    \tCALL\tSUBR\r\n"
        "\x1A";
    const char* source = "; greeting\r\nSTART:\tMVI\tA,1\r\n\tCALL\tSUBR\r\n";
    LoadSymbols("", listing, source);
    cpuRegisters.PC = 0x0100;
    EXPECT_EQ(Run("Z"), "HELLO.ASM 2: START:\tMVI\tA,1\r\n");
    // 0104h is the last byte of the CALL at 0102h, so an address inside an instruction finds that
    // instruction's line.
    EXPECT_EQ(Run("Z 104"), "HELLO.ASM 3: \tCALL\tSUBR\r\n");
    EXPECT_EQ(Run("Z 300"), "Keine Quelltextzeile f\x81r 0300\r\n");
    Run("Z 1G", kDebugBadNumber);
    // This source cannot be aligned with the listing, so the listing's own line and name are
    // shown.
    LoadSymbols("", listing, "something else\r\n");  // no source: the listing's own lines
    EXPECT_EQ(Run("Z"), "HELLO.PRN 4: START:\tMVI\tA,1\r\n");
    SetCurrentDebugInfo(nullptr);
    EXPECT_EQ(Run("Z"), "Kein Listing geladen\r\n");
}

TEST(IntelMnemonics, ListsThe8080InIntelsNames) {
    // The false argument selects the machine the comment calls minnow; Intel names apply there,
    // and "int" stays as the trap's name.
    ResetMachine(false);
    debugger.intelMnemonics = true;
    struct Case {
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {{0x0E, 0x09}, "0100 0E 09          MVI     C,09"},
        {{0x11, 0x34, 0x12}, "0100 11 34 12       LXI     D,1234"},
        {{0x36, 0x7F}, "0100 36 7F          MVI     M,7F"},
        {{0x39}, "0100 39             DAD     SP"},
        {{0x7E}, "0100 7E             MOV     A,M"},
        {{0x76}, "0100 76             HLT     "},
        {{0xF5}, "0100 F5             PUSH    PSW"},
        {{0x0A}, "0100 0A             LDAX    B"},
        {{0x22, 0x00, 0x80}, "0100 22 00 80       SHLD    8000"},
        {{0x3A, 0x00, 0x80}, "0100 3A 00 80       LDA     8000"},
        {{0xDA, 0x00, 0x02}, "0100 DA 00 02       JC      0200"},
        {{0xEC, 0x00, 0x02}, "0100 EC 00 02       CPE     0200"},
        {{0xF8}, "0100 F8             RM      "},
        {{0xFF}, "0100 FF             RST     7"},
        {{0xDB, 0x10}, "0100 DB 10          IN      10"},
        {{0xE6, 0x0F}, "0100 E6 0F          ANI     0F"},
        {{0x9E}, "0100 9E             SBB     M"},
        {{0x2F}, "0100 2F             CMA     "},
        {{0xE3}, "0100 E3             XTHL    "},
        {{0xED, 0xED, 0x05}, "0100 ED ED 05       int     05"},
        {{0x10, 0x05}, "0100 10             ???"},  // Z80 only: minnow stops there
        {{0xCB, 0x00}, "0100 CB             ???"},
    };
    for (const Case& c : cases) {
        std::copy(c.bytes.begin(), c.bytes.end(), memoryImage + 0x100);
        char line[128];
        FormatInstruction(0x100, line);
        EXPECT_STREQ(line, c.line);
    }

    // Every 8080 instruction is as long as the Z80 decoder (which steps
    // through it) says.
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        // Zeroed so that operand bytes are the same for both decoders.
        std::fill(memoryImage + 0x100, memoryImage + 0x110, 0);
        memoryImage[0x100] = uint8_t(opcode);
        DecodedInstruction intel = DecodeIntelInstruction(0x100);
        if (!intel.mnemonic) continue;
        EXPECT_EQ(intel.length, DecodeInstruction(0x100).length) << std::hex << opcode << " " << intel.mnemonic;
    }

    // Labels stand in Intel's listing too; marlin keeps the Z80's names.
    auto info = std::make_shared<DebugInfo>();
    ReadSymbolFile("0200 PRINT\r\n", 0, &info->symbols);
    SetCurrentDebugInfo(info);
    const std::vector<uint8_t> call = {0xCD, 0x00, 0x02};
    std::copy(call.begin(), call.end(), memoryImage + 0x100);
    char line[128];
    FormatInstruction(0x100, line);
    EXPECT_STREQ(line, "0100 CD 00 02       CALL    PRINT");
    // The true argument selects marlin; even with intelMnemonics set, its listing keeps the Z80
    // names, as "LD C,00" shows.
    ResetMachine(true);
    debugger.intelMnemonics = true;
    memoryImage[0x100] = 0x0E;
    FormatInstruction(0x100, line);
    EXPECT_STREQ(line, "0100 0E 00          LD      C,00");
    // Clears the symbols this test loaded itself; this test has no fixture to clear them.
    SetCurrentDebugInfo(nullptr);
}
