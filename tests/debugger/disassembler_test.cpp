// The disassembler against an independent one (z80dasm) over every opcode of
// every opcode space, and the listing format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "debugger_support.h"

namespace {

// Builds upper-case two-digit hex separated by single blanks, e.g. {0xED, 0x63} gives "ED 63", and
// an empty vector gives "". The strings serve as map keys for the known differences, so slot
// prefixes and table entries must be spelled exactly alike.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits, a blank and the terminator fill all four bytes.
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        text += buffer;
    }
    // Drops the blank written after the last byte.
    if (!text.empty()) text.pop_back();
    return text;
}

// Our listing line without address and bytes, blanks collapsed: "LD A,41".
std::string OurText(uint16_t address, unsigned* length) {
    char line[64];
    *length = FormatInstruction(address, line);
    // Column 20 is where the mnemonic starts ("0100 " plus the byte column padded to 15), so this
    // skips address and bytes; it relies on the formatted line reaching that column.
    std::string text = line + 20;
    std::string collapsed;
    // A blank is kept only after a kept non-blank, so leading blanks vanish and runs shrink to
    // one: "LD      A,41" becomes "LD A,41".
    for (char c : text)
        if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += c;
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

// z80dasm's text in our conventions: upper case, hexadecimal numbers
// without prefix digit and suffix, signed displacements as two's
// complement bytes, relative targets as absolute addresses.
std::string Normalise(std::string text, uint16_t address) {
    if (text.rfind("defb", 0) == 0) return "???";
    // Upper case first, so the patterns below only need to match upper-case hex digits and
    // register names.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::smatch m;
    // Matches z80dasm's "(IY-002H)": register, sign, a leading 0 and two hex digits. -2 masked
    // with 0xFF gives "(IY+FE)". The rewritten form has no H, so the loop ends once every
    // displacement is converted.
    static const std::regex displacement(R"(\((I[XY])([+-])0([0-9A-F]{2})H\))");
    while (std::regex_search(text, m, displacement)) {
        int value = std::stoi(m[3].str(), nullptr, 16);
        if (m[2] == "-") value = -value;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "(%s+%02X)", m[1].str().c_str(), value & 0xFF);
        text = m.prefix().str() + buffer + m.suffix().str();
    }
    // A decimal offset from the instruction's own address: "$+7" at 1010h becomes "1017". Only the
    // first occurrence is rewritten.
    static const std::regex relative(R"(\$([+-]\d+))");
    if (std::regex_search(text, m, relative)) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X", (address + std::stoi(m[1].str())) & 0xFFFF);
        text = m.prefix().str() + buffer + m.suffix().str();
    }
    // Strips the leading 0 and the H suffix from two- or four-digit numbers: "005H" becomes "05",
    // "01234H" becomes "1234".
    static const std::regex number(R"(\b0([0-9A-F]{2}|[0-9A-F]{4})H\b)");
    text = std::regex_replace(text, number, "$1");
    // RST vectors keep their H suffix in both; z80dasm drops it for 0 and 8.
    static const std::regex restart(R"(^RST ([08])$)");
    text = std::regex_replace(text, restart, "RST $1H");
    return text;
}

// One z80dasm line, with its length taken as the distance to the next listed address.
struct Listing {
    std::string text;
    unsigned length;
};

// Runs z80dasm over image (loaded at origin) and returns its lines by address.
std::map<uint16_t, Listing> RunZ80dasm(const std::vector<uint8_t>& image, uint16_t origin) {
    // Stays empty when the path is not configured, a temporary file cannot be made or z80dasm
    // fails; the caller asserts that it is not empty.
    std::map<uint16_t, Listing> lines;
#ifdef Z80DASM_PATH
    // mkstemp needs a writable array and replaces the trailing XXXXXX in place.
    char binaryPath[] = "/tmp/z80dasm-inXXXXXX";
    int fd = mkstemp(binaryPath);
    if (fd < 0) return lines;
    // Only the unique name is needed; the image is written through a stream opened by that path.
    close(fd);
    std::ofstream(binaryPath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    std::string outputPath = std::string(binaryPath) + ".asm";
    char origin_text[16];
    std::snprintf(origin_text, sizeof origin_text, "0x%04X", origin);
    // The origin is passed so that the addresses z80dasm lists equal the addresses the image
    // occupies in memoryImage; stderr is discarded.
    std::string command = std::string(Z80DASM_PATH) + " -a -g " + origin_text + " -o " + outputPath + " " +
                          binaryPath + " 2>/dev/null";
    // A non-zero status stops the loop below before any line is read, which leaves the map empty.
    int status = std::system(command.c_str());
    std::ifstream listing(outputPath);
    std::string line;
    std::vector<std::pair<uint16_t, std::string>> ordered;
    // An instruction line is a tab, its text, more tabs, then ';' and a four-digit lower-case
    // address. Other lines do not match and are skipped.
    static const std::regex pattern(R"(^\t(.*?)\t+;([0-9a-f]{4})\s*$)");
    while (status == 0 && std::getline(listing, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, pattern)) continue;
        std::string text = m[1].str();
        // "defb 0edh;next byte illegal after ed" and the like
        size_t comment = text.find(';');
        // The captured text can carry a comment of its own, as in the defb example; it is cut off
        // and the trailing whitespace trimmed.
        if (comment != std::string::npos) text = text.substr(0, comment);
        while (!text.empty() && (text.back() == '\t' || text.back() == ' ')) text.pop_back();
        ordered.emplace_back(uint16_t(std::stoi(m[2].str(), nullptr, 16)), text);
    }
    // Each length is the next line's address minus this one. The last line has no successor and
    // gets no entry; it falls among the final slot's padding NOPs.
    for (size_t i = 0; i + 1 < ordered.size(); ++i)
        lines[ordered[i].first] = {ordered[i].second, unsigned(ordered[i + 1].first - ordered[i].first)};
    // Both temporary files are removed once the listing has been read.
    std::remove(binaryPath);
    std::remove(outputPath.c_str());
#else
    (void)image;
    (void)origin;
#endif
    return lines;
}

// Where the instruction table decides differently from z80dasm. Undocumented
// forms, which z80dasm lists as data unless asked, are ??? in both and need
// no entry; these are the rest.
struct KnownDifference {
    // A prefix of a slot's bytes: the lookup tries four, then three, then two bytes.
    std::vector<uint8_t> bytes;
    // Our normalised text for those bytes; only this is checked, not the length.
    const char* ours;
    const char* why;
};
// Bytes 05 34 12 are the operands SlotBytes always writes, so these entries match the slots built
// for the ED, DD CB and FD CB spaces.
const KnownDifference knownDifferences[] = {
    {{0xED, 0xED, 0x05}, "int 05", "the emulator's trap instruction"},
    {{0xED, 0x63, 0x05, 0x34}, "LD (3405),HL", "the ED form of LD (nn),HL matches the table's LD (nn),rr"},
    {{0xED, 0x6B, 0x05, 0x34}, "LD HL,(3405)", "the ED form of LD HL,(nn) matches the table's LD rr,(nn)"},
    {{0xDD, 0xCB, 0x05, 0x36}, "???", "SLL/SLI is not in the table"},
    {{0xFD, 0xCB, 0x05, 0x36}, "???", "SLL/SLI is not in the table"},
};

struct Space {
    const char* name;
    std::vector<uint8_t> prefix;
    // With this set, the opcode follows the displacement byte, as in DD CB 05 op.
    bool indexedCB;  // DD CB d op: the displacement comes before the opcode
};
// Seven spaces of 256 opcodes give 1792 slots of 16 bytes, 7000h bytes from the test's origin at
// 1000h.
const Space spaces[] = {
    {"unprefixed", {}, false}, {"CB", {0xCB}, false},        {"ED", {0xED}, false},
    {"DD", {0xDD}, false},     {"FD", {0xFD}, false},        {"DD CB", {0xDD, 0xCB}, true},
    {"FD CB", {0xFD, 0xCB}, true},
};

// Every instruction in a 16-byte slot of its own: prefix, opcode, the
// operand bytes 05 34 12, then NOPs, so that a disagreement about one
// instruction's length cannot spill into the next slot.
std::vector<uint8_t> SlotBytes(const Space& space, unsigned opcode) {
    std::vector<uint8_t> bytes = space.prefix;
    if (space.indexedCB) {
        // Indexed CB order: displacement 05, then the opcode, then 34 12. FD CB with opcode 46
        // gives FD CB 05 46 34 12.
        bytes.push_back(0x05);
        bytes.push_back(uint8_t(opcode));
        bytes.push_back(0x34);
        bytes.push_back(0x12);
    } else {
        // Elsewhere the opcode comes first: unprefixed 3E gives 3E 05 34 12, which reads "LD
        // A,05".
        bytes.push_back(uint8_t(opcode));
        bytes.insert(bytes.end(), {0x05, 0x34, 0x12});
    }
    // At most six bytes are used; zeros pad the slot to 16, and each zero is a NOP.
    bytes.resize(16, 0x00);
    return bytes;
}

}  // namespace

TEST(Disassembler, AgreesWithZ80dasmOverEveryOpcodeSpace) {
#ifndef Z80DASM_PATH
    // GTEST_SKIP returns from the test, so nothing below runs without z80dasm.
    GTEST_SKIP() << "z80dasm is not installed";
#endif
    ResetMachine();
    constexpr uint16_t kOrigin = 0x1000;
    std::vector<uint8_t> image;
    for (const Space& space : spaces)
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            std::vector<uint8_t> slot = SlotBytes(space, opcode);
            image.insert(image.end(), slot.begin(), slot.end());
        }
    // Our disassembler reads memoryImage, so the image must sit at the same origin z80dasm was
    // given.
    std::copy(image.begin(), image.end(), memoryImage + kOrigin);
    std::map<uint16_t, Listing> theirs = RunZ80dasm(image, kOrigin);
    ASSERT_FALSE(theirs.empty()) << "z80dasm produced no listing";

    std::map<std::string, const KnownDifference*> known;
    // Keys are the Hex text of each entry's bytes, matching the prefixes built from each slot
    // below.
    for (const KnownDifference& difference : knownDifferences) known[Hex(difference.bytes)] = &difference;

    unsigned slotIndex = 0, compared = 0;
    for (const Space& space : spaces)
        for (unsigned opcode = 0; opcode < 256; ++opcode, ++slotIndex) {
            // slotIndex runs across all spaces: CB opcode 00 is slot 256, at 1000h + 16 * 256 =
            // 2000h.
            uint16_t address = uint16_t(kOrigin + 16 * slotIndex);
            unsigned length;
            std::string ours = OurText(address, &length);
            // Each slot start must appear in z80dasm's listing, or the slots have drifted apart.
            ASSERT_TRUE(theirs.count(address)) << space.name << " " << opcode;
            const Listing& their = theirs[address];
            std::string expected = Normalise(their.text, address);
            unsigned expectedLength = expected == "???" ? 1 : their.length;
            std::vector<uint8_t> bytes(memoryImage + address, memoryImage + address + length);
            // The first four bytes cover every known-difference prefix and identify the slot in
            // failure messages.
            std::vector<uint8_t> slot(memoryImage + address, memoryImage + address + 4);
            const KnownDifference* difference = nullptr;
            // Longest prefix first. The unsigned counter stops at 1, so it never wraps below zero.
            for (unsigned n = 4; n >= 2 && !difference; --n) {
                auto it = known.find(Hex(std::vector<uint8_t>(slot.begin(), slot.begin() + n)));
                if (it != known.end()) difference = it->second;
            }
            // A known difference checks only our text and is left out of the comparison count.
            if (difference) {
                EXPECT_EQ(ours, difference->ours) << Hex(slot) << ": " << difference->why;
                continue;
            }
            ++compared;
            EXPECT_EQ(ours, expected) << space.name << " space, bytes " << Hex(slot) << ", z80dasm: " << their.text;
            EXPECT_EQ(length, expectedLength) << space.name << " space, bytes " << Hex(slot) << " (" << ours << ")";
        }
    // Guards against a listing that matched so few lines that little was really compared; there
    // are 1792 slots in all.
    EXPECT_GT(compared, 1500u);
}

TEST(Disassembler, ListsAContiguousStretchInTheListingFormat) {
    ResetMachine();
    // Covers a one-byte form, immediates, an indexed store, indexed BIT, a relative jump, the
    // trap, CALL, RST, an ED form and a stray DD prefix.
    const std::vector<uint8_t> code = {0x00, 0x3E, 0x41, 0xDD, 0x36, 0x05, 0x99, 0xFD, 0xCB, 0xFE, 0x46,
                                       0x18, 0xFE, 0xED, 0xED, 0x05, 0xCD, 0x34, 0x12, 0xFF, 0xED, 0x46,
                                       0xFB, 0xDD, 0x26, 0x12};
    std::copy(code.begin(), code.end(), memoryImage + 0x100);
    // JR 18 FE at 010Bh targets 010B + 2 - 2 = 010Bh; FD CB FE 46 shows the displacement as the
    // raw byte FE.
    const char* expected[] = {
        "0100 00             NOP     ",
        "0101 3E 41          LD      A,41",
        "0103 DD 36 05 99    LD      (IX+05),99",
        "0107 FD CB FE 46    BIT     0,(IY+FE)",
        "010B 18 FE          JR      010B",
        "010D ED ED 05       int     05",
        "0110 CD 34 12       CALL    1234",
        "0113 FF             RST     38H",
        "0114 ED 46          IM      0",
        "0116 FB             EI      ",
        "0117 DD             ???",       // DD 26 (LD IXH,n) is not in the table
        "0118 26 12          LD      H,12",
    };
    uint16_t address = 0x100;
    for (const char* line : expected) {
        char buffer[64];
        // Each returned length moves to the next instruction, so one wrong length would shift
        // every line after it.
        address = uint16_t(address + FormatInstruction(address, buffer));
        EXPECT_STREQ(buffer, line);
    }
    // 100h plus the 26 code bytes: all the lengths together cover the stretch exactly.
    EXPECT_EQ(address, 0x11A);
}

TEST(Disassembler, MarksUserBreakpointsInTheListing) {
    ResetMachine();
    memoryImage[0x101] = 0x3E;
    memoryImage[0x102] = 0x41;
    // The note numbers user breakpoints from kFirstUserEntry: this entry is "Br 0", enabled, hence
    // (e).
    breakpointTable[kFirstUserEntry + 0] = {0x101, 0, kBreakpointDefinedFlag | kBreakpointEnabled, false};
    // Defined but not enabled: shown as "Br 3 (d)".
    breakpointTable[kFirstUserEntry + 3] = {0x103, 0, kBreakpointDefinedFlag, false};
    // Entry 0 lies below the user entries and adds no note to its line.
    breakpointTable[0] = {0x104, 0, kBreakpointDefinedFlag | kBreakpointEnabled, false};  // temporary: no note
    char line[64];
    FormatInstruction(0x101, line);
    // The note starts at a fixed column, reached by padding after the operands.
    EXPECT_STREQ(line, "0101 3E 41          LD      A,41        ;Br 0 (e)");
    FormatInstruction(0x103, line);
    EXPECT_STREQ(line, "0103 00             NOP                 ;Br 3 (d)");
    FormatInstruction(0x104, line);
    EXPECT_STREQ(line, "0104 00             NOP     ");
}

TEST(Disassembler, DecodesControlTransfersForStepping) {
    ResetMachine();
    struct Case {
        std::vector<uint8_t> bytes;
        TransferClass transfer;
        TargetRegister reg;
        uint16_t target;
        uint8_t length;
    };
    // Relative targets are address + 2 + signed offset: JR NZ 10h gives 2012h, and DJNZ FE gives
    // 2000h. RST 28H targets 0028h.
    const Case cases[] = {
        {{0xC3, 0x34, 0x12}, TransferClass::Jump, TargetRegister::None, 0x1234, 3},
        {{0xCA, 0x34, 0x12}, TransferClass::Jump, TargetRegister::None, 0x1234, 3},   // JP Z
        {{0x20, 0x10}, TransferClass::Jump, TargetRegister::None, 0x2012, 2},         // JR NZ forward
        {{0x10, 0xFE}, TransferClass::Jump, TargetRegister::None, 0x2000, 2},         // DJNZ to itself
        {{0xE9}, TransferClass::Jump, TargetRegister::HL, 0, 1},
        {{0xDD, 0xE9}, TransferClass::Jump, TargetRegister::IX, 0, 2},
        {{0xFD, 0xE9}, TransferClass::Jump, TargetRegister::IY, 0, 2},
        {{0xCD, 0x00, 0x30}, TransferClass::Call, TargetRegister::None, 0x3000, 3},
        {{0xDC, 0x00, 0x30}, TransferClass::Call, TargetRegister::None, 0x3000, 3},   // CALL C
        {{0xEF}, TransferClass::Call, TargetRegister::None, 0x0028, 1},               // RST 28H
        {{0xC9}, TransferClass::Return, TargetRegister::None, 0, 1},
        {{0xD8}, TransferClass::Return, TargetRegister::None, 0, 1},                  // RET C
        {{0xED, 0x4D}, TransferClass::Return, TargetRegister::None, 0, 2},            // RETI
        {{0xED, 0x45}, TransferClass::Return, TargetRegister::None, 0, 2},            // RETN
        {{0xCB, 0x46}, TransferClass::None, TargetRegister::None, 0, 2},              // BIT: never a transfer
        {{0x2A, 0x34, 0x12}, TransferClass::None, TargetRegister::None, 0x1234, 3},   // LD HL,(nn)
        {{0xED, 0xED, 0x00}, TransferClass::None, TargetRegister::None, 0, 3},        // trap
    };
    for (const Case& c : cases) {
        std::copy(c.bytes.begin(), c.bytes.end(), memoryImage + 0x2000);
        DecodedInstruction d = DecodeInstruction(0x2000);
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(d.transfer, c.transfer);
        EXPECT_EQ(d.targetRegister, c.reg);
        // Only transfers with a fixed address are checked for a target. Returns and register jumps
        // have none, and LD HL,(nn) is not a transfer even though its case lists 1234h.
        if (c.transfer != TransferClass::Return && c.reg == TargetRegister::None && c.transfer != TransferClass::None) {
            EXPECT_EQ(d.target, c.target);
        }
        EXPECT_EQ(d.length, c.length);
        // next is always the address plus the length, whether or not the instruction transfers
        // control.
        EXPECT_EQ(d.next, 0x2000 + c.length);
    }
}

// While the exact core runs (the default) the listing names the
// undocumented forms it can run; the design core's listing keeps "???".
TEST(Disassembler, NamesUndocumentedFormsWhileTheExactCoreRuns) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* exact;
        unsigned length;
    };
    const Case cases[] = {
        {{0xDD, 0x7C}, "LD A,IXH", 2},
        {{0xFD, 0x26, 0x12}, "LD IYH,12", 3},
        {{0xDD, 0x65}, "LD IXH,IXL", 2},
        {{0xFD, 0x6F}, "LD IYL,A", 2},
        {{0xDD, 0x24}, "INC IXH", 2},
        {{0xFD, 0x2D}, "DEC IYL", 2},
        {{0xDD, 0x84}, "ADD A,IXH", 2},
        {{0xFD, 0x95}, "SUB IYL", 2},
        {{0xDD, 0xBC}, "CP IXH", 2},
        {{0xCB, 0x30}, "SLL B", 2},
        {{0xCB, 0x36}, "SLL (HL)", 2},
        {{0xDD, 0xCB, 0x05, 0x36}, "SLL (IX+05)", 4},
        {{0xDD, 0xCB, 0x05, 0x00}, "RLC (IX+05),B", 4},
        {{0xFD, 0xCB, 0xFE, 0x84}, "RES 0,(IY+FE),H", 4},
        {{0xDD, 0xCB, 0x05, 0xFF}, "SET 7,(IX+05),A", 4},
        {{0xDD, 0xCB, 0x05, 0x41}, "BIT 0,(IX+05)", 4},
        {{0xED, 0x4C}, "NEG", 2},
        {{0xED, 0x7E}, "IM 2", 2},
        {{0xED, 0x00}, "NOP", 2},  // the exact core runs it as a NOP of two bytes
    };
    ResetMachine();
    // A copy of the current core with isExact set; swapping the pointer switches cores without
    // changing the machine.
    ProcessorCore exactCore = *processorCore;
    exactCore.isExact = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        // Clears the old case's bytes, so shorter cases read zeros after their own bytes.
        std::fill(memoryImage + 0x3000, memoryImage + 0x3010, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), memoryImage + 0x3000);
        const ProcessorCore* designCore = processorCore;
        processorCore = &exactCore;
        unsigned length;
        EXPECT_EQ(OurText(0x3000, &length), c.exact);
        EXPECT_EQ(length, c.length);
        processorCore = designCore;
        EXPECT_EQ(OurText(0x3000, &length), "???");
    }

    // A second RETN returns like RETN; the port forms still stop and stay
    // unnamed; a prefix before an instruction without HL is one byte.
    processorCore = &exactCore;
    // ED 55 repeats RETN and must be classed as a return under the exact core.
    const std::vector<uint8_t> retn = {0xED, 0x55};
    std::copy(retn.begin(), retn.end(), memoryImage + 0x3000);
    EXPECT_EQ(DecodeInstruction(0x3000).transfer, TransferClass::Return);
    for (std::vector<uint8_t> bytes : std::vector<std::vector<uint8_t>>{{0xED, 0x70}, {0xDD, 0x00}}) {
        std::copy(bytes.begin(), bytes.end(), memoryImage + 0x3000);
        unsigned length;
        EXPECT_EQ(OurText(0x3000, &length), "???") << Hex(bytes);
        EXPECT_EQ(length, 1u);
    }

    // minnow's exact core is an 8080: the undocumented Z80 forms stay unnamed.
    ResetMachine(false);
    ProcessorCore exact8080 = *processorCore;
    exact8080.isExact = true;
    processorCore = &exact8080;
    const std::vector<uint8_t> sll = {0xCB, 0x36};
    std::copy(sll.begin(), sll.end(), memoryImage + 0x3000);
    unsigned length;
    EXPECT_EQ(OurText(0x3000, &length), "???");
    // Ends on a default reset, so the tests that follow start from the default machine.
    ResetMachine();
}

TEST(Disassembler, WrapsAroundTheTopOfMemory) {
    ResetMachine();
    // JP reads its operand at 0000h and 0001h, so the address wraps at the top of memory.
    memoryImage[0xFFFF] = 0xC3;  // JP 1234 with its operand at 0000h
    memoryImage[0x0000] = 0x34;
    memoryImage[0x0001] = 0x12;
    char line[64];
    EXPECT_EQ(FormatInstruction(0xFFFF, line), 3);
    EXPECT_STREQ(line, "FFFF C3 34 12       JP      1234");
    // FFF0 + 2 + 7F = 10071h, and wrapping to 16 bits gives 0071h.
    memoryImage[0xFFF0] = 0x18;  // JR +7F from FFF0h lands on 0071h
    memoryImage[0xFFF1] = 0x7F;
    EXPECT_EQ(DecodeInstruction(0xFFF0).target, 0x0071);
}
