// The symbol file and listing readers on small texts that show each rule.
#include <gtest/gtest.h>

#include <string>

#include "symbols/symbols.h"

namespace {

std::string Names(const SymbolTable& table) {
    std::string text;
    for (const Symbol& symbol : table.All()) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X ", symbol.address);
        text += address + symbol.name + ";";
    }
    return text;
}

}  // namespace

TEST(SymbolFile, ReadsPairsAndCountsWhatItCannotRead) {
    struct Case {
        const char* text;
        uint16_t offset;
        const char* names;
        unsigned added, unreadable;
        const char* why;
    };
    const Case cases[] = {
        {"0100 START\t0109 MESSAGE\r\n0005 BDOS  0102 POINT\r\n", 0,
         "0005 BDOS;0100 START;0102 POINT;0109 MESSAGE;", 4, 0, "several pairs a line, tabs or blanks between"},
        {"0100 A\n0200 B\r0300 C", 0, "0100 A;0200 B;0300 C;", 3, 0, "LF, CR and a missing last line end"},
        {"0100 A\r\n\x1A" "0200 B\r\n", 0, "0100 A;", 1, 0, "Ctrl-Z ends the file"},
        {"0100 A\r\n\r\n  \r\n0200 B\r\n", 0, "0100 A;0200 B;", 2, 0, "empty lines are no fault"},
        {"0100 A\r\nXYZ garbage\r\n100 SHORT\r\n0200 B 0300\r\n0G00 C\r\n0400 D\r\n", 0, "0100 A;0400 D;", 2, 4,
         "a bad line is skipped whole: no address, three digits, a lone address, no hex"},
        {"0100 N\xE4ME\r\n0200 OK\r\n", 0, "0200 OK;", 1, 1, "names are printable ASCII"},
        {"FFF0 TOP 0010 LOW\r\n", 0x20, "0010 TOP;0030 LOW;", 2, 0, "the offset wraps at 10000h"},
        {"0100 twice 0200 TWICE\r\n", 0, "0200 TWICE;", 2, 0, "a name given again moves (case ignored)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SymbolTable table;
        SymbolFileSummary summary = ReadSymbolFile(c.text, c.offset, &table);
        EXPECT_EQ(Names(table), c.names);
        EXPECT_EQ(summary.added, c.added);
        EXPECT_EQ(summary.unreadableLines, c.unreadable);
    }
}

TEST(SymbolFile, LooksUpByNameAndByAddress) {
    SymbolTable table;
    ReadSymbolFile("0100 START 0100 TPA 0109 Message 2000 BUFFER\r\n", 0, &table);
    ASSERT_NE(table.Find("message"), nullptr);
    EXPECT_EQ(table.Find("MESSAGE")->address, 0x0109);
    EXPECT_EQ(table.Find("MESS"), nullptr);
    EXPECT_EQ(table.NameAt(0x0100)->name, "START");  // the first of two
    EXPECT_EQ(table.NamesAt(0x0100).size(), 2u);
    EXPECT_EQ(table.NameAt(0x0101), nullptr);
    EXPECT_EQ(table.Nearest(0x0103, kLabelReach)->name, "START");
    EXPECT_EQ(table.Nearest(0x00FF, kLabelReach), nullptr);          // nothing below
    EXPECT_EQ(table.Nearest(0x2000 + kLabelReach, kLabelReach)->name, "BUFFER");
    EXPECT_EQ(table.Nearest(0x2001 + kLabelReach, kLabelReach), nullptr);  // too far away

    SymbolTable longNames;
    ReadSymbolFile("0100 " + std::string(40, 'X') + "\r\n", 0, &longNames);
    EXPECT_EQ(longNames.NameAt(0x0100)->name.size(), kMaxSymbolName);
}

namespace {

// A listing in ASM's layout (as ASM.COM writes it) and the source it was
// made from, with a comment, an EQU, a label alone, a long DB and an error.
const char kListing[] =
    "\r\n\r\n"
    "                ; greeting\r\n"
    " 0005 =         BDOS\tEQU\t5\r\n"
    " 0100           \tORG\t100H\r\n"
    " 0100 0E09      START:\tMVI\tC,9\r\n"
    " 0102           LOOP:\r\n"
    " 0102 110901    \tLXI\tD,MSG\r\n"
    "U0105 CD0000    \tCALL\tNOWHERE\r\n"
    " 0108 C9        \tRET\r\n"
    " 0109 48656C6C6FMSG:\tDB\t'Hello$'\r\n"
    " 010F           \tDS\t4\r\n"
    " 0113 00        \tNOP\r\n"
    " 0114           \tEND\r\n"
    "\x1A\x1A\x1A";
const char kSource[] =
    "; greeting\r\n"
    "BDOS\tEQU\t5\r\n"
    "\tORG\t100H\r\n"
    "START:\tMVI\tC,9\r\n"
    "LOOP:\r\n"
    "\tLXI\tD,MSG\r\n"
    "\tCALL\tNOWHERE\r\n"
    "\tRET\r\n"
    "MSG:\tDB\t'Hello$'\r\n"
    "\tDS\t4\r\n"
    "\tNOP\r\n"
    "\tEND\r\n";

}  // namespace

TEST(Listing, ReadsTheColumnsOfAsmAndMac) {
    Listing listing = ReadListing(kListing);
    ASSERT_EQ(listing.Lines().size(), 12u);  // the two empty head lines carry nothing
    const ListingLine& equate = listing.Lines()[1];
    EXPECT_FALSE(equate.hasAddress);  // an EQU's value is no address
    EXPECT_EQ(equate.text, "BDOS\tEQU\t5");
    const ListingLine& call = listing.Lines()[6];
    EXPECT_EQ(call.line, 9u);
    EXPECT_TRUE(call.hasAddress);
    EXPECT_EQ(call.address, 0x0105);
    EXPECT_EQ(call.byteCount, 3);
    const ListingLine& data = listing.Lines()[8];
    EXPECT_EQ(data.byteCount, 5);  // the most a line shows
    EXPECT_EQ(data.text, "MSG:\tDB\t'Hello$'");

    struct Case {
        uint16_t address;
        int line;  // listing line, 0: none
    };
    const Case cases[] = {
        {0x0100, 6}, {0x0101, 6}, {0x0102, 8}, {0x0105, 9},
        {0x010D, 11},  // inside the DB, beyond the five bytes shown
        {0x0110, 0},   // inside DS: no code
        {0x0113, 13}, {0x0114, 0}, {0x00FF, 0},
    };
    for (const Case& c : cases) {
        const ListingLine* entry = listing.LineAt(c.address);
        EXPECT_EQ(entry ? int(entry->line) : 0, c.line) << std::hex << c.address;
    }
}

TEST(Listing, AlignsWithItsSourceAndMapsLinesBothWays) {
    Listing listing = ReadListing(kListing);
    ASSERT_TRUE(AlignSource(kSource, &listing));
    EXPECT_EQ(listing.LineAt(0x0102)->sourceLine, 6u);
    EXPECT_EQ(listing.LineAt(0x0109)->sourceLine, 9u);
    // A line without code goes on to the next line with code: the comment
    // to START, the label alone to the LXI, the DS to the NOP.
    const std::pair<uint32_t, uint16_t> slides[] = {{1, 0x0100}, {4, 0x0100}, {5, 0x0102}, {10, 0x0113}};
    for (auto [line, address] : slides) {
        const ListingLine* entry = listing.CodeLineFrom(line, true);
        ASSERT_NE(entry, nullptr) << line;
        EXPECT_EQ(entry->address, address) << line;
    }
    EXPECT_EQ(listing.CodeLineFrom(12, true), nullptr);  // END: nothing follows
    EXPECT_EQ(listing.CodeLineFrom(7, false)->address, 0x0102);  // in listing lines

    // Unmatched source lines are passed over; lines the source lacks (a
    // macro's expansion) take the source line above them.
    std::string longer = std::string("; added\r\n; added\r\n") + kSource;
    Listing shifted = ReadListing(kListing);
    ASSERT_TRUE(AlignSource(longer, &shifted));
    EXPECT_EQ(shifted.LineAt(0x0102)->sourceLine, 8u);
    std::string withoutRet = kSource;
    withoutRet.erase(withoutRet.find("\tRET\r\n"), 6);
    Listing expanded = ReadListing(kListing);
    ASSERT_TRUE(AlignSource(withoutRet, &expanded));
    const ListingLine* ret = expanded.LineAt(0x0108);
    EXPECT_EQ(ret->sourceLine, 0u);
    EXPECT_EQ(expanded.SourceLineOf(*ret), 7u);  // the CALL's line above it
}

TEST(Listing, RejectsASourceOfAnotherProgramAndNoticesAnotherBuild) {
    Listing listing = ReadListing(kListing);
    EXPECT_FALSE(AlignSource("\tORG\t100H\r\n\tNOP\r\n\tNOP\r\n", &listing));
    EXPECT_FALSE(listing.HasSource());

    uint8_t memory[0x10000] = {};
    const uint8_t code[] = {0x0E, 0x09, 0x11, 0x09, 0x01, 0xCD, 0x00, 0x00, 0xC9, 'H', 'e', 'l', 'l', 'o'};
    std::copy(std::begin(code), std::end(code), memory + 0x100);
    EXPECT_EQ(CountMismatchedLines(listing, memory), 0u);
    memory[0x103] = 0x0A;  // LXI D,MSG now points elsewhere
    memory[0x113] = 0xFF;
    EXPECT_EQ(CountMismatchedLines(listing, memory), 2u);
}

TEST(Listing, ReadsAnythingWithoutFault) {
    const std::string texts[] = {"", "\x1A", "\r\n\r\n", " 01", " ZZZZ 1234      x", "\f 0100 00        NOP",
                                 " 0100 0", std::string(100000, 'A')};
    for (const std::string& text : texts) {
        Listing listing = ReadListing(text);
        EXPECT_EQ(listing.LineAt(0x0100) != nullptr, text.find("NOP") != std::string::npos) << text.substr(0, 20);
        AlignSource(text, &listing);
    }
}
