// CP/M programs run on the Z80 core, calling the system through 0005h and
// the BIOS jump table, on files in a temporary folder that is drive A:.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/host_testing.h"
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

// Records whose first byte is their number.
std::string NumberedRecords(unsigned count) {
    std::string bytes;
    for (unsigned record = 0; record < count; ++record) bytes += char(record) + std::string(127, '.');
    return bytes;
}

}  // namespace

// The programs use only 8080 instructions: both processors' default (exact)
// cores run them.
class Programs : public CpmMachine, public ::testing::WithParamInterface<const ProcessorCore*> {
protected:
    void SetUp() override {
        CpmMachine::SetUp();
        core = GetParam();
    }
};
INSTANTIATE_TEST_SUITE_P(Cores, Programs, ::testing::Values(&z80ExactCore, &i8080ExactCore),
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

// D000h records written and read back sequentially: past the 4 MiB an extent
// byte reaches, the position goes on in the next module (S2).
TEST_P(Programs, SequentialFilesReachBeyondFourMebibytes) {
    EXPECT_EQ(RunProgram("BIGSEQ"), "OK");
    std::string file = folder.Read("BIG.DAT");
    ASSERT_EQ(file.size(), 0xD000u * 128);
    for (uint32_t record = 0; record < 0xD000; ++record) {
        std::string expected(128, '\0');
        expected[0] = char(record);
        expected[1] = char(record >> 8);
        for (unsigned i = 2; i < 128; ++i) expected[i] = char((record >> 8) + record + i - 2);
        ASSERT_EQ(file.compare(record * 128, 128, expected), 0) << "record " << record;
    }
}

// Register results as CP/M 2.2 leaves them, function 40, and the position
// after random access, from the table PROBE leaves at 3000h.
TEST_P(Programs, ResultsAndPositionsByteByByte) {
    RunProgram("PROBE");
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;  // A B H L after a call; CR EX S2 buffer[0] after a mark
    } rows[] = {
        {"12 version: a word, B = H", {0x22, 0x00, 0x00, 0x22}},
        {"7 IOBYTE from 0003h", {0x95, 0x00, 0x00, 0x95}},
        {"32 user number", {0x00, 0x00, 0x00, 0x00}},
        {"31 a word: A = L, B = H", {0x5A, 0xFF, 0xFF, 0x5A}},
        {"37 changes nothing", {0x5A, 0x77, 0x99, 0x99}},
        {"38", {0, 0, 0, 0}},
        {"39", {0, 0, 0, 0}},
        {"41", {0, 0, 0, 0}},
        {"255", {0, 0, 0, 0}},
        {"22 make", {0, 0, 0, 0}},
        {"40 record 3", {0, 0, 0, 0}},
        {"  at record 3", {3, 0, 0, 'R'}},
        {"34 record 1", {0, 0, 0, 0}},
        {"  at record 1", {1, 0, 0, '1'}},
        {"21 writes record 1 again", {0, 0, 0, 0}},
        {"  after it", {2, 0, 0, 'S'}},
        {"33 record 1", {0, 0, 0, 0}},
        {"  at record 1", {1, 0, 0, 'S'}},
        {"20 reads record 1 again", {0, 0, 0, 0}},
        {"  after it", {2, 0, 0, 'S'}},
        {"20 record 2, zero-filled", {0, 0, 0, 0}},
        {"  after it", {3, 0, 0, 0}},
        {"20 record 3", {0, 0, 0, 0}},
        {"  after it", {4, 0, 0, 'R'}},
        {"20 end of file", {1, 0, 0, 1}},
        {"  nothing moved", {4, 0, 0, 0xEE}},
        {"33 with R2 = 1", {6, 0, 0, 6}},
        {"34 with R2 = 1", {6, 0, 0, 6}},
        {"40 with R2 = 1", {6, 0, 0, 6}},
        {"  nothing moved", {4, 0, 0, 0xEE}},
        {"35 file size", {0, 0, 0, 0}},
        {"  R0 R1 R2", {4, 0, 0}},
        {"16 close", {0, 0, 0, 0}},
        {"16 once more: the file is there", {0, 0, 0, 0}},
    };
    uint16_t at = 0x3000;
    for (const Row& row : rows) {
        EXPECT_EQ(ImageBytes(at, unsigned(row.bytes.size())), row.bytes) << row.what;
        at = uint16_t(at + row.bytes.size());
    }
    std::string file = folder.Read("PROBE.DAT");
    EXPECT_EQ(file, std::string(128, '\0') + std::string(128, 'S') + std::string(128, '\0') + std::string(128, 'R'));
}

// Where CP/M programs met a difference from CP/M 2.2: one small program for
// each, printing the results (A, a record's first byte) it got.
TEST_P(Programs, CallsAnswerAsInCpm22) {
    using Folder = pty::TempFolder;
    struct Case {
        const char* program;
        std::function<void(const Folder&)> prepare;
        bool ctrlCPending;
        std::string screen;
        std::function<void(const Folder&)> check;
    } cases[] = {
        {"OPENEX", [](const Folder& f) { f.Write("BIG.DAT", NumberedRecords(300)); }, false,
         "00 00 85 FF ", nullptr},
        {"OPENDEL", nullptr, false, "00 00 00 FF 00 00 FF ",
         [](const Folder& f) {
             EXPECT_EQ(f.Read("U.$$$"), std::string(128, 'B'));
             EXPECT_FALSE(f.Exists("T.$$$"));
             EXPECT_FALSE(f.Exists("V.$$$"));
         }},
        {"FCBOVR", [](const Folder& f) { f.Write("DATA.DAT", NumberedRecords(3)); }, false,
         "00 00 00 00 00 00 02 00 57 00 ",
         [](const Folder& f) { EXPECT_EQ(f.Read("DATA.DAT").substr(128, 128), std::string(128, 'W')); }},
        {"RENDRV", [](const Folder& f) { f.Write("OLD.DAT", "old"); }, false, "00 ",
         [](const Folder& f) { EXPECT_EQ(f.Read("NEW.DAT"), "old"); }},
        {"CTLC6", nullptr, true, "x03 ", nullptr},
        {"VERSION", nullptr, false, "22 00 00 22 ", nullptr},
        {"BDOSADR", nullptr, false, "06 22 ", nullptr},
        {"DPBCKS", nullptr, false, "00 00 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        if (c.prepare) c.prepare(folder);
        if (c.ctrlCPending) runControl.fetch_or(kBreakSeen);
        EXPECT_EQ(RunProgram(c.program), c.screen);
        EXPECT_EQ(openFiles, nullptr);
        if (c.check) c.check(folder);
        runControl.store(0);
    }
}

// A write for which the disk has no room returns 02h, sequential and
// random, and the file stays usable.
TEST_P(Programs, WritesOnAFullDiskReturnTwo) {
    pty::TempFolder full;
    if (mount("tmpfs", full.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{full.Path()};
    setenv("CPM_DRIVE_A", full.Path().c_str(), 1);
    ASSERT_EQ(chdir(full.Path().c_str()), 0);
    HostReinitialise();
    EXPECT_EQ(RunProgram("DISKFULL"), "02 02 02 00 ");
    EXPECT_EQ(openFiles, nullptr);
    std::string file = full.Read("FULL.DAT");
    EXPECT_GT(file.size(), 0u);
    EXPECT_EQ(file.size() % 128, 0u) << "no record written in part";
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
}
