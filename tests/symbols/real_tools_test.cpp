// The readers on files that real tools wrote: ASM.COM's own listing of
// HELLO.ASM (run in the emulator), and the symbol table of the
// cross-assembler the tests use, turned into a CP/M symbol file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "symbols/symbols.h"
#include "tests/support/pty_session.h"

namespace {

// Runs the emulator unattended in folder; true when it ran.
bool RunUnattended(const std::string& folder, const std::string& command) {
    std::string line = "cd '" + folder + "' && CPM_DRIVE_A='" + folder + "' '" MARLIN_PATH "' /B /C " + command +
                       " </dev/null >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status);
}

}  // namespace

TEST(RealTools, AsmListingMapsToItsSourceAndProgram) {
    std::string assembler = pty::SharedProgram("ASM.COM");
    if (assembler.empty()) GTEST_SKIP() << "the shared CP/M programs (ASM.COM) are not there";
    pty::TempFolder drive;
    for (const char* name : {"ASM.COM", "LOAD.COM", "HELLO.ASM"}) drive.CopyIn(pty::SharedProgram(name), name);
    ASSERT_TRUE(RunUnattended(drive.Path(), "ASM HELLO"));
    ASSERT_TRUE(RunUnattended(drive.Path(), "LOAD HELLO"));
    std::string listingText = drive.Read("HELLO.PRN"), source = drive.Read("HELLO.ASM"), program = drive.Read("HELLO.COM");
    ASSERT_FALSE(listingText.empty());
    ASSERT_FALSE(program.empty());

    // The source line numbers of the instructions, found by their text.
    auto sourceLineOf = [&](const std::string& text) {
        size_t at = source.find(text);
        return at == std::string::npos ? 0u : unsigned(std::count(source.begin(), source.begin() + at, '\n') + 1);
    };
    Listing listing = ReadListing(listingText);
    ASSERT_TRUE(AlignSource(source, &listing));
    struct Case {
        uint16_t address;
        const char* sourceText;
    };
    const Case cases[] = {
        {0x0100, "MVI     C,09H"}, {0x0102, "LXI     D,MESSAGE"}, {0x0105, "CALL    0005H"},
        {0x0108, "RET      "},     {0x0110, "MESSAGE:DB"},
    };
    for (const Case& c : cases) {
        const ListingLine* entry = listing.LineAt(c.address);
        ASSERT_NE(entry, nullptr) << std::hex << c.address;
        EXPECT_EQ(entry->sourceLine, sourceLineOf(c.sourceText)) << c.sourceText;
    }
    // The comment at the top slides to the first instruction.
    EXPECT_EQ(listing.CodeLineFrom(1, true)->address, 0x0100);

    uint8_t memory[0x10000] = {};
    std::copy(program.begin(), program.end(), memory + 0x100);
    EXPECT_EQ(CountMismatchedLines(listing, memory), 0u);
}

TEST(RealTools, CrossAssemblerSymbolsReadAsASymbolFile) {
    pty::TempFolder folder;
    std::string command = std::string("'" PASMO_PATH "' --bin '" TEST_SOURCE_DIR "/dap/hello.asm' '") +
                          (folder / "HELLO.COM") + "' '" + (folder / "hello.sym") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The small conversion: pasmo's "NAME  EQU 0113H" lines become pairs,
    // four to a line as CP/M's assemblers write them.
    std::istringstream pasmo(folder.Read("hello.sym"));
    static const std::regex equate(R"(^(\S+)\s+EQU\s+0*([0-9A-F]{1,4})H\s*$)");
    std::string symbolFile, line;
    std::vector<std::pair<std::string, unsigned>> expected;
    while (std::getline(pasmo, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, equate)) continue;
        unsigned address = unsigned(std::stoul(m[2].str(), nullptr, 16));
        expected.emplace_back(m[1].str(), address);
        char pair[64];
        std::snprintf(pair, sizeof pair, "%04X %s", address, m[1].str().c_str());
        symbolFile += pair;
        symbolFile += expected.size() % 4 == 0 ? "\r\n" : "\t";
    }
    symbolFile += "\r\n\x1A";
    ASSERT_EQ(expected.size(), 7u);

    SymbolTable table;
    SymbolFileSummary summary = ReadSymbolFile(symbolFile, 0, &table);
    EXPECT_EQ(summary.unreadableLines, 0u);
    EXPECT_EQ(summary.added, 7u);
    for (const auto& [name, address] : expected) {
        const Symbol* symbol = table.Find(name);
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_EQ(symbol->address, address) << name;
    }
    EXPECT_EQ(table.Nearest(0x0116, kLabelReach)->name, "PRINT");
}
