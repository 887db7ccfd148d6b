// CP/M programs run on the Z80 core, calling the system through 0005h and
// the BIOS jump table, on files in a temporary folder that is drive A:.
#include <string>

#include "i8080/i8080.h"
#include "tests/cpm/cpm_fixture.h"
#include "z80/z80.h"

namespace {

std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245 + 12345;
        b = char(state >> 16);
    }
    return bytes;
}

// A file as record-by-record copying leaves it: padded with 1Ah to whole
// records.
std::string Padded(const std::string& bytes) {
    return bytes + std::string((128 - bytes.size() % 128) % 128, '\x1A');
}

}  // namespace

// The programs use only 8080 instructions: both cores run them.
class Programs : public CpmMachine, public ::testing::WithParamInterface<const ProcessorCore*> {
protected:
    void SetUp() override {
        CpmMachine::SetUp();
        core = GetParam();
    }
};
INSTANTIATE_TEST_SUITE_P(Cores, Programs, ::testing::Values(&z80Core, &i8080Core),
                         [](const auto& info) { return std::string(info.param->isZ80 ? "Z80" : "I8080"); });

TEST_P(Programs, CopyRecordByRecord) {
    struct Case {
        const char* program;
        size_t size;
    } cases[] = {
        {"COPYSEQ", 40000},  // three extents
        {"COPYSEQ", 0},
        {"COPYRND", 40000},  // last record first
        {"COPYRND", 200},
    };
    for (const auto& c : cases) {
        std::string data = Noise(c.size);
        folder.Write("SRC.DAT", data);
        folder.Write("DST.DAT", "left over from before");
        EXPECT_EQ(RunProgram(c.program), "OK") << c.program << " " << c.size;
        std::string copy = folder.Read("DST.DAT");
        EXPECT_EQ(copy.size(), Padded(data).size()) << c.program << " " << c.size;
        EXPECT_TRUE(copy == Padded(data)) << c.program << " " << c.size;
        EXPECT_EQ(openFiles, nullptr);
    }
}

TEST_P(Programs, ConsoleOutputWithBothMasks) {
    struct Case {
        uint8_t mask;
        std::string screen;
        uint8_t conoutC;
        std::string stringAfter;
    } cases[] = {
        {0xFF, "\xC1\xFE" "A\xC3" "B\xC1", 0xC1, "A\xC3" "B$"},
        {0x7F, "A\x7E" "ACBA", 0x41, "ACB$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunProgram("CONOUT", c.mask), c.screen) << int(c.mask);
        EXPECT_EQ(memoryImage[0x200], c.conoutC);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(memoryImage + 0x201), 4), c.stringAfter);
    }
}

TEST_P(Programs, EndOfProgramClosesItsFiles) {
    EXPECT_EQ(RunProgram("ENDOPEN"), "");
    EXPECT_EQ(openFiles, nullptr);
    EXPECT_EQ(folder.Read("OPEN.DAT").size(), 256u);
    // The host file is closed: the next program may make it afresh.
    EXPECT_EQ(RunProgram("ENDOPEN"), "");
    EXPECT_EQ(folder.Read("OPEN.DAT").size(), 256u);
}
