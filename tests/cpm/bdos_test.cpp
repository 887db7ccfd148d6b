// BDOS and BIOS services called straight through the trap dispatcher, on
// files in a temporary folder that is drive A:.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "cpm/cpm.h"
#include "host/host.h"
#include "host/host_testing.h"
#include "tests/cpm/cpm_fixture.h"

namespace {

constexpr uint16_t kFcb = 0x5C, kFcb2 = 0x3000, kBuffer = 0x80;

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string Record(uint16_t address = kBuffer) {
    return std::string(reinterpret_cast<const char*>(memoryImage + address), 128);
}

bool SameRegisters(const CpuRegisters& a, const CpuRegisters& b) {
    auto fields = [](const CpuRegisters& r) {
        return std::tuple(r.A, r.F, r.BC(), r.DE(), r.HL(), r.SP, r.PC, r.auxFlags, r.IX, r.IY, r.I, r.R, r.altA,
                          r.altF, r.altC, r.altB, r.altE, r.altD, r.altL, r.altH);
    };
    return fields(a) == fields(b);
}

}  // namespace

using SystemCalls = CpmMachine;

// ---------------------------------------------------------------- registers ---

// CP/M 2.2's convention: a byte result in A and L with H = B = 0, a word in
// HL with A = L and B = H; functions without a result change no register.
TEST_F(SystemCalls, FunctionsLeaveTheirResultsAndNothingElse) {
    enum Kind { kSame, kByte, kWord };
    struct Case {
        uint8_t c;
        Kind kind;
        uint16_t value;
        const char* why;
    } cases[] = {
        {12, kWord, 0x22, "version: HL = 0022h, A = 22h, B = 00h"},
        {37, kSame, 0, "reset drive answers at once"},
        {3, kSame, 0, "reader input"},
        {4, kSame, 0, "punch output"},
        {5, kSame, 0, "list output"},
        {8, kSame, 0, "set IOBYTE"},
        {13, kSame, 0, "reset disk system"},
        {26, kSame, 0, "set DMA address"},
        {28, kSame, 0, "write protect disk"},
        {32, kSame, 0, "set user code (E = 5Ch)"},
        {7, kByte, 0x95, "get IOBYTE: the byte at 0003h"},
        {38, kWord, 0, "no such function in CP/M 2.2"},
        {39, kWord, 0, "no such function in CP/M 2.2"},
        {41, kWord, 0, "no such function"},
        {255, kWord, 0, "no such function"},
        {27, kWord, 0xFE0A, "allocation vector address"},
        {29, kWord, 0x0000, "no drive is read-only"},
        {31, kWord, 0xFF5A, "disk parameter block address"},
        {25, kWord, 0x0000, "current disk A:"},
        {14, kByte, 0xFF, "select disk: E = 5Ch names no drive"},
        {15, kByte, 0xFF, "open of a missing file"},
        {16, kByte, 0xFF, "close of a missing file"},
        {17, kByte, 0xFF, "search finds nothing"},
        {19, kByte, 0xFF, "delete of a missing file"},
        {20, kByte, 0xFF, "read sequential of a missing file"},
        {21, kByte, 0xFF, "write sequential of a missing file"},
        {23, kByte, 0xFF, "rename of a missing file"},
        {30, kByte, 0xFF, "attributes of a missing file"},
        {33, kByte, 0xFF, "read random of a missing file"},
        {34, kByte, 0xFF, "write random of a missing file"},
        {40, kByte, 0xFF, "write random with zero fill of a missing file"},
        {35, kByte, 0xFF, "size of a missing file"},
        {36, kByte, 0x00, "set random record"},
        {22, kByte, 0x00, "make file"},
    };
    memoryImage[0x0003] = 0x95;
    for (const auto& c : cases) {
        PutFcb(kFcb, "X       Y  ");
        cpuRegisters.A = 0x5A;
        cpuRegisters.SetBC(uint16_t(0x7700 | c.c));
        cpuRegisters.SetHL(0x9999);
        cpuRegisters.SetDE(kFcb);
        cpuRegisters.IX = 0x1234;
        cpuRegisters.altA = 0x42;
        cpuRegisters.SP = 0xFDFE;
        CpuRegisters before = cpuRegisters;
        Trap(0);
        CpuRegisters expected = before;
        switch (c.kind) {
        case kSame: break;
        case kByte:
            expected.A = expected.L = uint8_t(c.value);
            expected.H = expected.B = 0;
            break;
        case kWord:
            expected.SetHL(c.value);
            expected.A = expected.L;
            expected.B = expected.H;
            break;
        }
        EXPECT_TRUE(SameRegisters(cpuRegisters, expected))
            << c.why << ": A=" << int(cpuRegisters.A) << " B=" << int(cpuRegisters.B) << " HL=" << cpuRegisters.HL();
    }
    cpuRegisters.E = 0xFF;
    cpuRegisters.SetHL(0x9999);
    cpuRegisters.B = 0x77;
    EXPECT_EQ(Bdos(32, 0x00FF).A, 0) << "get user code: 0";
    EXPECT_EQ(cpuRegisters.HL(), 0);
    EXPECT_EQ(cpuRegisters.B, 0);
}

TEST_F(SystemCalls, OnlyTheLowByteOfBcSelectsTheFunction) {
    cpuRegisters.SetBC(0x0102);
    cpuRegisters.E = 'x';
    EXPECT_EQ(CaptureScreen([&] { Trap(0); }), "x");
}

TEST_F(SystemCalls, TrapNumbersAboveNineReportAndContinue) {
    CpuRegisters before = cpuRegisters;
    std::string screen = CaptureScreen([&] { DispatchTrap(0x0A, 0x0100); });
    EXPECT_EQ(screen, "falscher Software-Interrrupt \"int xx\"\r\n");
    EXPECT_TRUE(SameRegisters(cpuRegisters, before));
    EXPECT_EQ(runControl.load() & kPcHeldAside, 0);
}

TEST_F(SystemCalls, PcIsHeldAsideExactlyWhileTheServiceRuns) {
    // The host's interrupt check runs inside the screen write of function 2.
    static uint8_t seenControl;
    static uint16_t seenPc;
    seenControl = 0;
    DosSetInterruptCheck([] {
        seenControl = runControl.load();
        seenPc = heldPc.load();
    });
    cpuRegisters.C = 2;
    cpuRegisters.E = 'y';
    CaptureScreen([&] { DispatchTrap(0, 0x1234); });
    DosSetInterruptCheck(nullptr);
    if (seenControl == 0 && seenPc == 0) GTEST_SKIP() << "the host layer made no interrupt check in DosWrite";
    EXPECT_TRUE(seenControl & kPcHeldAside);
    EXPECT_EQ(seenPc, 0x1234);
    EXPECT_EQ(runControl.load() & kPcHeldAside, 0);
}

// ------------------------------------------------------------------ console ---

TEST_F(SystemCalls, ConsoleOutputAppliesTheMaskWhereItShould) {
    struct Case {
        uint8_t mask, c, e;
        const char* text;  // for function 9
        std::string screen, memoryAfter;
    } cases[] = {
        {0xFF, 2, 0xC1, nullptr, "\xC1", ""},
        {0x7F, 2, 0xC1, nullptr, "A", ""},
        {0xFF, 6, 0xFE, nullptr, "\xFE", ""},
        {0x7F, 6, 0xFE, nullptr, "\x7E", ""},
        {0xFF, 9, 0, "A\xC3" "B$", "A\xC3" "B", "A\xC3" "B$"},
        {0x7F, 9, 0, "A\xC3" "B$", "ACB", "ACB$"},  // cleared in the program's memory too
        {0xFF, 9, 0, "$AB", "", "$AB"},
    };
    for (const auto& c : cases) {
        outputMask = c.mask;
        uint16_t de = c.e;
        if (c.text) {
            std::memcpy(memoryImage + 0x200, c.text, std::strlen(c.text));
            de = 0x200;
        }
        std::string screen = CaptureScreen([&] { Bdos(c.c, de); });
        EXPECT_EQ(screen, c.screen) << "function " << int(c.c) << " mask " << int(c.mask);
        if (c.text) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(memoryImage + 0x200), c.memoryAfter.size()), c.memoryAfter);
        }
    }
}

TEST_F(SystemCalls, PendingCtrlCEndsTheProgramBeforeAConsoleFunction) {
    PutFcb(kFcb, "LEFT    DAT");
    folder.Write("LEFT.DAT", "x");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    runControl.fetch_or(kBreakSeen);
    std::string screen = CaptureScreen([&] { EXPECT_THROW(Bdos(2, 'X'), ControlTransfer); });
    EXPECT_EQ(screen, "^C\r\n");  // the character is not written
    EXPECT_EQ(openFiles, nullptr);
}

// ---------------------------------------------------------------------- BIOS ---

TEST_F(SystemCalls, BiosConsoleOutputMasksItsRegister) {
    outputMask = 0x7F;
    cpuRegisters.C = 0xC1;
    EXPECT_EQ(CaptureScreen([&] { Trap(6); }), "A");
    EXPECT_EQ(cpuRegisters.C, 0x41);
}

TEST_F(SystemCalls, BiosHandsOutAPendingCtrlCOnce) {
    runControl.fetch_or(kBreakSeen);
    Trap(4);
    EXPECT_EQ(cpuRegisters.A, 0xFF);  // status: a "key" waits
    EXPECT_TRUE(runControl.load() & kBreakSeen);
    Trap(5);
    EXPECT_EQ(cpuRegisters.A, 0x03);
    EXPECT_FALSE(runControl.load() & kBreakSeen);
}

TEST_F(SystemCalls, BiosEntriesWithoutEffectChangeNoRegister) {
    cpuRegisters.A = 0x11;
    cpuRegisters.SetBC(0x0101);  // C = 1 for trap 1: no sub-function
    cpuRegisters.SetHL(0x5555);
    // Without CPM_LST, CPM_PUN and CPM_RDR; LIST says once where its output
    // could go.
    bool listSeen = false;
    for (uint8_t trap : {1, 7, 7, 8, 9}) {
        CpuRegisters before = cpuRegisters;
        bool firstList = trap == 7 && !listSeen;
        listSeen |= trap == 7;
        EXPECT_EQ(CaptureScreen([&] { Trap(trap); }),
                  firstList ? "Die Druckerausgabe geht verloren; CPM_LST=Datei h\x84ngt sie an eine Datei an.\r\n" : "")
            << int(trap);
        EXPECT_TRUE(SameRegisters(cpuRegisters, before)) << int(trap);
    }
    cpuRegisters.C = 0;
    cpuRegisters.SetDE(1);
    Trap(1);
    EXPECT_EQ(cpuRegisters.HL(), 0);
}

TEST_F(SystemCalls, EndOfProgramClosesWhatTheProgramLeftOpen) {
    PutFcb(kFcb, "KEPT    DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    std::memset(memoryImage + kBuffer, 'k', 128);
    ASSERT_EQ(Bdos(21, kFcb).A, 0);
    for (uint8_t trap : {2, 3}) {
        EXPECT_THROW(Trap(trap), ControlTransfer);
        EXPECT_EQ(openFiles, nullptr);
    }
    EXPECT_EQ(folder.Read("KEPT.DAT"), std::string(128, 'k'));
    // Closed on the host: it opens again without a sharing conflict.
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_THROW(Bdos(0), ControlTransfer);
    EXPECT_EQ(openFiles, nullptr);
}

// -------------------------------------------------------------------- files ---

// Open finds the extent the FCB names, as CP/M finds its directory entry:
// S2 is cleared as by CP/M's open, EX and CR stay, RC is that extent's, and
// the next sequential read reads record EX x 128 + CR. An extent past the
// end is not found.
TEST_F(SystemCalls, OpenFindsTheExtentTheFcbNames) {
    struct Case {
        size_t records;
        uint8_t s2, ex, cr;
        uint8_t a, recordCount;
        int firstRecord;  // read next, -1 for none
        const char* why;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, -1, "an empty file has extent 0"},
        {2, 0, 0, 0, 0, 2, 0, "one short extent"},
        {128, 0, 0, 0, 0, 0x80, 0, "one full extent"},
        {128, 0, 1, 0, 0xFF, 0, -1, "a full extent has no next one"},
        {313, 0, 1, 5, 0, 0x80, 133, "EX = 1, CR = 5: record 133"},
        {313, 0, 2, 0, 0, 57, 256, "the last extent"},
        {313, 0, 3, 0, 0xFF, 0, -1, "past the end"},
        {313, 0x8D, 1, 5, 0, 0x80, 133, "S2 left over from earlier use"},
        {4200, 0, 31, 3, 0, 0x80, 3971, "the last extent of module 0"},
        {4200, 0xFF, 0, 127, 0, 0x80, 127, "CR as the program set it"},
    };
    for (const auto& c : cases) {
        std::string data;
        for (size_t record = 0; record < c.records; ++record) {
            std::string bytes(128, char(record >> 8));
            bytes[0] = char(record);
            data += bytes;
        }
        folder.Write("SIZED.DAT", data);
        PutFcb(kFcb, "SIZED   DAT");
        memoryImage[kFcb + kFcbExtent] = c.ex;
        memoryImage[kFcb + kFcbModule] = c.s2;
        memoryImage[kFcb + kFcbCurrentRecord] = c.cr;
        std::vector<uint8_t> before = ImageBytes(kFcb, kFcbSize);
        before[kFcbModule] = 0;
        CpuRegisters r = Bdos(15, kFcb);
        EXPECT_EQ(r.A, c.a) << c.why;
        EXPECT_EQ(r.L, c.a) << c.why;
        EXPECT_EQ(memoryImage[kFcb + kFcbModule], 0) << c.why;
        if (c.a != 0) {
            EXPECT_EQ(ImageBytes(kFcb, kFcbSize), before) << c.why << ": a failed open changes nothing but S2";
            EXPECT_EQ(openFiles, nullptr) << c.why;
            continue;
        }
        EXPECT_EQ(memoryImage[kFcb + kFcbDrive], 0) << "the drive byte stays 0, as CP/M leaves it";
        EXPECT_EQ(memoryImage[kFcb + kFcbExtent], c.ex) << c.why;
        EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], c.cr) << c.why;
        EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], c.recordCount) << c.why;
        EXPECT_EQ(memoryImage[kFcb + kFcbLastModule] * 4096u + memoryImage[kFcb + kFcbLastExtent] * 128u +
                      memoryImage[kFcb + kFcbLastRecords],
                  c.records)
            << c.why << ": the end of the file";
        r = Bdos(20, kFcb);
        if (c.firstRecord < 0) {
            EXPECT_EQ(r.A, 1) << c.why;
        } else {
            EXPECT_EQ(r.A, 0) << c.why;
            EXPECT_EQ(memoryImage[kBuffer] | memoryImage[kBuffer + 1] << 8, c.firstRecord) << c.why;
        }
        EXPECT_EQ(Bdos(16, kFcb).A, 0);
    }
    PutFcb(kFcb, "MISSING DAT");
    EXPECT_EQ(Bdos(15, kFcb).A, 0xFF);
}

TEST_F(SystemCalls, ShortLastRecordIsFilledAndThenEndOfFile) {
    std::string data = Pattern(200);
    folder.Write("SHORT.DAT", data);
    PutFcb(kFcb, "SHORT   DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(Record(), data.substr(0, 128));
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(Record(), data.substr(128) + std::string(56, '\x1A'));
    std::memset(memoryImage + kBuffer, 0, 128);
    CpuRegisters r = Bdos(20, kFcb);
    EXPECT_EQ(r.A, 1);
    EXPECT_EQ(r.L, 1);
    EXPECT_EQ(Record(), std::string(128, '\0')) << "nothing read, nothing written";
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 2) << "EX and CR stay at the end";
}

// As in CP/M 2.2, a random read or write moves the sequential position to
// its record: the next sequential read reads that record again.
TEST_F(SystemCalls, RandomAccessMovesTheSequentialPosition) {
    std::string data = Pattern(40000);
    folder.Write("BIG.DAT", data);
    PutFcb(kFcb, "BIG     DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    for (int i = 0; i < 130; ++i) ASSERT_EQ(Bdos(20, kFcb).A, 0) << i;
    EXPECT_EQ(memoryImage[kFcb + kFcbExtent], 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 2);
    EXPECT_EQ(Bdos(36, kFcb).A, 0);
    EXPECT_EQ(ImageBytes(kFcb + kFcbRandomRecord, 3), (std::vector<uint8_t>{0x82, 0, 0}));

    struct Step {
        uint8_t function;
        uint16_t random;  // for 33 and 34
        uint16_t record;  // read or written
        uint8_t ex, cr, rc;
    } steps[] = {
        {33, 300, 300, 2, 44, 57},   // into the last extent
        {20, 0, 300, 2, 45, 57},     // the same record again
        {20, 0, 301, 2, 46, 57},     // and on from there
        {33, 5, 5, 0, 5, 0x80},
        {20, 0, 5, 0, 6, 0x80},
        {34, 140, 140, 1, 12, 0x80},  // a write moves it as well
        {20, 0, 140, 1, 13, 0x80},
    };
    for (const Step& step : steps) {
        if (step.function != 20) WriteWord(kFcb + kFcbRandomRecord, step.random);
        if (step.function == 34) std::memset(memoryImage + kBuffer, 'w', 128);
        ASSERT_EQ(Bdos(step.function, kFcb).A, 0) << int(step.function) << " " << step.record;
        if (step.function == 34) data.replace(step.record * 128u, 128, std::string(128, 'w'));
        else EXPECT_EQ(Record(), data.substr(step.record * 128u, 128)) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbExtent], step.ex) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], step.cr) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], step.rc) << step.record;
    }

    WriteWord(kFcb + kFcbRandomRecord, 400);  // beyond the 313 records
    EXPECT_EQ(Bdos(33, kFcb).A, 1);
}

TEST_F(SystemCalls, WritesGrowTheFileAndItsExtents) {
    PutFcb(kFcb, "GROWN   DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    for (int i = 0; i < 129; ++i) {
        std::memset(memoryImage + kBuffer, 'a' + i % 26, 128);
        ASSERT_EQ(Bdos(21, kFcb).A, 0) << i;
    }
    // Record 127 took CR back to 0 and EX to 1; one more record follows.
    EXPECT_EQ(memoryImage[kFcb + kFcbExtent], 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbLastExtent], 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbLastRecords], 1);
    // A random write past the end, then close: the host file has it all.
    std::memset(memoryImage + kBuffer, 'z', 128);
    WriteWord(kFcb + kFcbRandomRecord, 200);
    EXPECT_EQ(Bdos(34, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    std::string file = folder.Read("GROWN.DAT");
    ASSERT_EQ(file.size(), 201u * 128);
    EXPECT_EQ(file.substr(128 * 128, 128), std::string(128, 'a' + 128 % 26));
    EXPECT_EQ(file.substr(200 * 128), std::string(128, 'z'));
}

// EX, CR, RC and the end of the file (bytes 18 and 19) after each run of
// sequential calls: RC stays 80h below the last extent, follows the larger of
// the known end and CR in it, and moves with CR beyond it.
TEST_F(SystemCalls, SequentialCallsKeepTheExtentBytes) {
    folder.Write("SEQ.DAT", Pattern(40000));  // 313 records: 128, 128, 57
    folder.Write("SMALL.DAT", Pattern(200));  // 2 records
    struct Step {
        const char* file;  // opened first when set
        uint8_t function;
        int times;
        uint8_t a, ex, cr, rc, lastExtent, lastRecords;
    } steps[] = {
        {"SEQ     DAT", 20, 1, 0x00, 0, 1, 0x80, 2, 57},
        {nullptr, 20, 127, 0x00, 1, 0, 0x80, 2, 57},
        {nullptr, 20, 128, 0x00, 2, 0, 57, 2, 57},
        {nullptr, 20, 57, 0x00, 2, 57, 57, 2, 57},
        {nullptr, 20, 1, 0x01, 2, 57, 57, 2, 57},     // end of file: nothing moves
        {nullptr, 21, 3, 0x00, 2, 60, 60, 2, 60},     // appending raises the end
        {nullptr, 21, 68, 0x00, 3, 0, 0, 3, 0},       // into a new extent
        {nullptr, 21, 1, 0x00, 3, 1, 1, 3, 1},
        {"SMALL   DAT", 21, 1, 0x00, 0, 1, 2, 0, 2},  // overwriting does not shorten
        {nullptr, 20, 1, 0x00, 0, 2, 2, 0, 2},
        {nullptr, 20, 1, 0x01, 0, 2, 2, 0, 2},
    };
    for (const Step& step : steps) {
        if (step.file) {
            if (memoryImage[kFcb + kFcbDrive]) Bdos(16, kFcb);
            PutFcb(kFcb, step.file);
            ASSERT_EQ(Bdos(15, kFcb).A, 0) << step.file;
        }
        uint8_t a = 0xEE;
        for (int i = 0; i < step.times; ++i) a = Bdos(step.function, kFcb).A;
        std::string where = "function " + std::to_string(step.function) + " x" + std::to_string(step.times);
        EXPECT_EQ(a, step.a) << where;
        EXPECT_EQ(memoryImage[kFcb + kFcbExtent], step.ex) << where;
        EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], step.cr) << where;
        EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], step.rc) << where;
        EXPECT_EQ(memoryImage[kFcb + kFcbLastExtent], step.lastExtent) << where;
        EXPECT_EQ(memoryImage[kFcb + kFcbLastRecords], step.lastRecords) << where;
    }
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(folder.Read("SEQ.DAT").size(), (3 * 128 + 1) * 128u);
    EXPECT_EQ(folder.Read("SMALL.DAT").size(), 200u);
}

// --------------------------------------------------------------- large files ---

namespace {

// A host file of the given size without writing it (a hole reads as zeros).
void SparseFile(const std::string& path, off_t size) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

struct Position {
    uint8_t s2, ex, cr;
};

void SetPosition(uint16_t fcb, Position at) {
    memoryImage[fcb + kFcbModule] = at.s2;
    memoryImage[fcb + kFcbExtent] = at.ex;
    memoryImage[fcb + kFcbCurrentRecord] = at.cr;
}

Position PositionOf(uint16_t fcb) {
    return {memoryImage[fcb + kFcbModule], memoryImage[fcb + kFcbExtent], memoryImage[fcb + kFcbCurrentRecord]};
}

bool operator==(Position a, Position b) { return a.s2 == b.s2 && a.ex == b.ex && a.cr == b.cr; }
std::ostream& operator<<(std::ostream& out, Position p) {
    return out << "S2 " << int(p.s2) << " EX " << int(p.ex) << " CR " << int(p.cr);
}

}  // namespace

// 5 MiB read sequentially: every record once, then the end of the file (the
// extent byte used to wrap at 4 MiB and start again at record 0).
TEST_F(SystemCalls, ReadingAFileOfFiveMebibytesEndsWithEndOfFile) {
    std::string data(5 << 20, '\0');
    for (size_t record = 0; record < data.size() / 128; ++record) {
        data[record * 128] = char(record);
        data[record * 128 + 1] = char(record >> 8);
    }
    folder.Write("FIVE.DAT", data);
    PutFcb(kFcb, "FIVE    DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], 0x80);
    for (uint32_t record = 0; record < 40960; ++record) {
        ASSERT_EQ(Bdos(20, kFcb).A, 0) << record;
        ASSERT_EQ(memoryImage[kBuffer] | memoryImage[kBuffer + 1] << 8, int(record & 0xFFFF)) << record;
        if (record == 32767) {
            EXPECT_EQ(PositionOf(kFcb), (Position{8, 0, 0})) << "4 MiB: module 8";
        }
    }
    EXPECT_EQ(PositionOf(kFcb), (Position{10, 0, 0}));
    EXPECT_EQ(Bdos(20, kFcb).A, 1);
    EXPECT_EQ(PositionOf(kFcb), (Position{10, 0, 0})) << "nothing moves at the end";
    EXPECT_EQ(Bdos(36, kFcb).A, 0);
    EXPECT_EQ(ImageBytes(kFcb + kFcbRandomRecord, 3), (std::vector<uint8_t>{0x00, 0xA0, 0x00}));
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    // Its directory entry: extent 320 is EX 0 of module 10.
    ASSERT_EQ(Bdos(17, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kBuffer + kFcbExtent], 0);
    EXPECT_EQ(memoryImage[kBuffer + kFcbModule], 10);
    EXPECT_EQ(memoryImage[kBuffer + kFcbRecordCount], 0);
}

// At 8 MiB (S2 15, EX 31, CR 127 is the last record) reads end with 01h,
// writes fail with 01h and leave the file as it is, random records with R2
// set fail with 06h, and file size and set random record give R2 = 1.
TEST_F(SystemCalls, FilesEndAtEightMebibytesAsInCpm) {
    SparseFile(folder / "LIMIT.DAT", 8 << 20);
    PutFcb(kFcb, "LIMIT   DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(ImageBytes(kFcb + kFcbLastExtent, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(memoryImage[kFcb + kFcbLastModule], 16) << "the end lies at module 16";
    struct Step {
        uint8_t function;
        Position from;
        uint8_t a;
        Position after;
    } steps[] = {
        {21, {15, 31, 127}, 0x00, {16, 0, 0}},
        {21, {16, 0, 0}, 0x01, {16, 0, 0}},
        {20, {15, 31, 127}, 0x00, {16, 0, 0}},
        {20, {16, 0, 0}, 0x01, {16, 0, 0}},
        {36, {16, 0, 0}, 0x00, {16, 0, 0}},
    };
    std::memset(memoryImage + kBuffer, 'e', 128);
    for (const Step& step : steps) {
        SetPosition(kFcb, step.from);
        EXPECT_EQ(Bdos(step.function, kFcb).A, step.a) << int(step.function) << " from " << step.from;
        EXPECT_EQ(PositionOf(kFcb), step.after) << int(step.function) << " from " << step.from;
    }
    EXPECT_EQ(ImageBytes(kFcb + kFcbRandomRecord, 3), (std::vector<uint8_t>{0, 0, 1}));
    for (uint8_t function : {33, 34, 40}) {
        SetPosition(kFcb, {1, 2, 3});
        EXPECT_EQ(Bdos(function, kFcb).A, 0x06) << int(function);
        EXPECT_EQ(PositionOf(kFcb), (Position{1, 2, 3})) << int(function);
    }
    WriteWord(kFcb + kFcbRandomRecord, 0xFFFF);
    memoryImage[kFcb + kFcbRandomRecord + 2] = 0;
    EXPECT_EQ(Bdos(33, kFcb).A, 0) << "record FFFFh is the last";
    EXPECT_EQ(PositionOf(kFcb), (Position{15, 31, 127}));
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    std::string file = folder.Read("LIMIT.DAT");
    ASSERT_EQ(file.size(), 8u << 20);
    EXPECT_EQ(file.substr(file.size() - 128), std::string(128, 'e'));

    struct Size {
        off_t bytes;
        std::vector<uint8_t> r;
    } sizes[] = {
        {8 << 20, {0, 0, 1}},
        {(8 << 20) - 1, {0, 0, 1}},
        {(8 << 20) - 128, {0xFF, 0xFF, 0}},
        {(off_t(1) << 31) + 128, {0, 0, 1}},  // 2^24 + 1 records: no wrap to 1
    };
    for (const Size& size : sizes) {
        SparseFile(folder / "LIMIT.DAT", size.bytes);
        EXPECT_EQ(Bdos(35, kFcb).A, 0);
        EXPECT_EQ(ImageBytes(kFcb + kFcbRandomRecord, 3), size.r) << size.bytes;
    }
    // A larger file than CP/M's opens at that limit and reads to it.
    SparseFile(folder / "LIMIT.DAT", 9 << 20);
    PutFcb(kFcb, "LIMIT   DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    SetPosition(kFcb, {15, 31, 127});
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(Bdos(20, kFcb).A, 1);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
}

// ---------------------------------------------------------------- stale FCBs ---

// An FCB whose handle bytes lead to no open file of its own name (closed,
// overrun, rebuilt) finds its file by name, as CP/M, which keeps nothing
// there, goes on with it. Handle numbers are reused at once: such an FCB
// must never reach the file that got its number.
TEST_F(SystemCalls, StaleFcbsFindTheirOwnFileByName) {
    constexpr uint16_t kFcb3 = 0x3100;
    folder.Write("X.DAT", "");
    folder.Write("Y.DAT", std::string(128, 'y'));
    // Two FCBs on X.DAT, the first closed, Y.DAT opened: the second X FCB
    // holds Y's handle number.
    PutFcb(kFcb, "X       DAT");
    PutFcb(kFcb2, "X       DAT");
    PutFcb(kFcb3, "Y       DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    ASSERT_EQ(Bdos(15, kFcb2).A, 0);
    ASSERT_EQ(Bdos(16, kFcb).A, 0);
    ASSERT_EQ(Bdos(15, kFcb3).A, 0);
    ASSERT_EQ(ReadWord(kFcb2 + kFcbHandle), ReadWord(kFcb3 + kFcbHandle)) << "the number was reused";
    std::memset(memoryImage + kBuffer, 'x', 128);
    for (uint8_t function : {21, 34, 40, 20, 33}) EXPECT_EQ(Bdos(function, kFcb2).A, 0) << int(function);
    EXPECT_EQ(Record(), std::string(128, 'x'));
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(Bdos(16, kFcb3).A, 0) << "Y's handle is still Y's";
    EXPECT_EQ(openFiles, nullptr);
    EXPECT_EQ(folder.Read("Y.DAT"), std::string(128, 'y'));
    EXPECT_EQ(folder.Read("X.DAT"), std::string(128, 'x'));

    // A made and closed, B made: a write and close through A's closed FCB
    // go on in A.DAT, as in CP/M.
    PutFcb(kFcb, "A       DAT");
    PutFcb(kFcb2, "B       DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    std::memset(memoryImage + kBuffer, 'a', 128);
    ASSERT_EQ(Bdos(21, kFcb).A, 0);
    ASSERT_EQ(Bdos(16, kFcb).A, 0);
    ASSERT_EQ(Bdos(22, kFcb2).A, 0);
    std::memset(memoryImage + kBuffer, 'b', 128);
    ASSERT_EQ(Bdos(21, kFcb2).A, 0);
    std::memset(memoryImage + kBuffer, 'c', 128);
    EXPECT_EQ(Bdos(21, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0) << "closed twice: the file exists, as CP/M's close finds it";
    EXPECT_EQ(Bdos(16, kFcb2).A, 0) << "B's own close";
    EXPECT_EQ(folder.Read("B.DAT"), std::string(128, 'b'));
    EXPECT_EQ(folder.Read("A.DAT"), std::string(128, 'a') + std::string(128, 'c'));

    // Private bytes overrun while open (a line buffer running into the FCB),
    // then rebuilt with S2 = FFh: reads go on from EX, S2 and CR, or R0-R2.
    folder.Write("OVER.DAT", std::string(128, '0') + std::string(128, '1') + std::string(128, '2'));
    PutFcb(kFcb, "OVER    DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    ASSERT_EQ(Bdos(20, kFcb).A, 0);
    std::memset(memoryImage + kFcb + 16, 0x2A, 16);
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kBuffer], '1');
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 2);
    EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], 3) << "the end of the file known again";
    PutFcb(kFcb, "OVER    DAT");
    memoryImage[kFcb + kFcbModule] = 0xFF;
    memoryImage[kFcb + kFcbRandomRecord] = 2;
    EXPECT_EQ(Bdos(33, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kBuffer], '2');
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(openFiles, nullptr) << "one file, one record";

    // A file that is gone is not made again by a stale FCB.
    PutFcb(kFcb, "GONE    DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    ASSERT_EQ(Bdos(16, kFcb).A, 0);
    ASSERT_EQ(Bdos(19, kFcb).A, 0);
    for (uint8_t function : {21, 34, 40, 20, 33, 16}) EXPECT_EQ(Bdos(function, kFcb).A, 0xFF) << int(function);
    EXPECT_FALSE(folder.Exists("GONE.DAT"));
}

// CP/M has no notion of an open file: delete, rename and make act whatever
// FCBs still name the file. The program's own files are closed first; its
// FCBs then fail cleanly or find the new file of their name. A file that
// another opener holds keeps the sharing rules.
TEST_F(SystemCalls, DeleteRenameAndMakeActOnFilesTheProgramHasOpen) {
    folder.Write("OLD.DAT", Pattern(300));
    PutFcb(kFcb, "OLD     DAT");
    memoryImage[kFcb + kFcbRecordCount] = 0x33;
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], 0x33) << "RC is left alone";
    EXPECT_EQ(folder.Read("OLD.DAT"), "");
    std::memset(memoryImage + kBuffer, 'o', 128);
    ASSERT_EQ(Bdos(21, kFcb).A, 0);
    PutFcb(kFcb2, "old     dat");  // the same file in the other case
    EXPECT_EQ(Bdos(22, kFcb2).A, 0) << "made again while open";
    EXPECT_EQ(folder.Read("OLD.DAT"), "");
    ASSERT_NE(openFiles, nullptr);
    EXPECT_EQ(openFiles->next, nullptr) << "the old handle was closed";
    std::memset(memoryImage + kBuffer, 'n', 128);
    EXPECT_EQ(Bdos(21, kFcb2).A, 0);
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(folder.Read("OLD.DAT"), std::string(128, 'n'));

    // Rename and delete while open; the FCB that named the file then fails.
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    std::memcpy(memoryImage + kFcb2 + 16, "\0RENAMED DAT", 12);
    EXPECT_EQ(Bdos(23, kFcb2).A, 0);
    EXPECT_EQ(openFiles, nullptr);
    EXPECT_EQ(Bdos(20, kFcb).A, 0xFF);
    EXPECT_EQ(folder.Read("RENAMED.DAT"), std::string(128, 'n'));
    PutFcb(kFcb, "RENAMED DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(Bdos(19, kFcb).A, 0);
    EXPECT_FALSE(folder.Exists("RENAMED.DAT"));
    EXPECT_EQ(openFiles, nullptr);
    EXPECT_EQ(Bdos(21, kFcb).A, 0xFF) << "no file of that name is made";
    EXPECT_FALSE(folder.Exists("RENAMED.DAT"));

    // A delete with question marks closes every open file it matches, and
    // only those.
    for (const char* name : {"ONE.BAK", "TWO.BAK", "ONE.TXT"}) folder.Write(name, "x");
    PutFcb(kFcb, "ONE     BAK");
    PutFcb(kFcb2, "TWO     BAK");
    constexpr uint16_t kFcb3 = 0x3100;
    PutFcb(kFcb3, "ONE     TXT");
    for (uint16_t fcb : {kFcb, kFcb2, kFcb3}) ASSERT_EQ(Bdos(15, fcb).A, 0);
    PutFcb(0x3200, "????????BAK");
    EXPECT_EQ(Bdos(22, 0x3200).A, 0xFF) << "no file is made with question marks";
    EXPECT_EQ(Bdos(20, kFcb).A, 0) << "and none closed";
    EXPECT_EQ(ReadWord(kFcb + kFcbHandle), openFiles->next->next->handle);
    EXPECT_EQ(Bdos(19, 0x3200).A, 0);
    EXPECT_FALSE(folder.Exists("ONE.BAK"));
    EXPECT_FALSE(folder.Exists("TWO.BAK"));
    ASSERT_NE(openFiles, nullptr);
    EXPECT_EQ(openFiles->next, nullptr);
    EXPECT_EQ(Bdos(20, kFcb3).A, 0) << "ONE.TXT still open";
    EXPECT_EQ(Bdos(16, kFcb3).A, 0);

    // Held by another opener that denies writing: refused.
    HFILE other;
    uint16_t action;
    ASSERT_EQ(DosOpen("ONE.TXT", &other, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE),
              0);
    std::memcpy(memoryImage + kFcb3 + 16, "\0TWO     TXT", 12);
    for (uint8_t function : {22, 23, 19}) EXPECT_EQ(Bdos(function, kFcb3).A, 0xFF) << int(function);
    EXPECT_EQ(folder.Read("ONE.TXT"), "x");
    EXPECT_EQ(DosClose(other), 0);
}

TEST_F(SystemCalls, TwoFcbsOfOneNameShareTheHostFile) {
    folder.Write("SHARED.DAT", Pattern(256));
    PutFcb(kFcb, "SHARED  DAT");
    PutFcb(kFcb2, "SHARED  DAT", 1);  // A: explicitly: the same name key
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    ASSERT_EQ(Bdos(15, kFcb2).A, 0);
    EXPECT_EQ(ReadWord(kFcb + kFcbHandle), ReadWord(kFcb2 + kFcbHandle));
    EXPECT_EQ(Bdos(20, kFcb2).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(openFiles, nullptr);
    // The other FCB finds the file by name again and reads on.
    EXPECT_EQ(Bdos(20, kFcb2).A, 0);
    EXPECT_EQ(Record(), Pattern(256).substr(128));
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(openFiles, nullptr);
}

TEST_F(SystemCalls, HandlesNotOpenedByTheProgramNeverReachTheHost) {
    // A file of another part of the system, opened behind the program's back.
    folder.Write("OTHER.DAT", "other part's data");
    HFILE other;
    uint16_t action;
    ASSERT_EQ(DosOpen("OTHER.DAT", &other, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
              0);
    std::memset(memoryImage + kBuffer, 'X', 128);
    for (HFILE handle : {kStdIn, kStdOut, kStdErr, other, HFILE(0xFFFF)}) {
        for (uint8_t function : {16, 20, 21, 33, 34}) {
            PutFcb(kFcb, "OTHER   DAT");
            WriteWord(kFcb + kFcbHandle, handle);
            std::string screen;
            // Its own name is opened afresh and refused (the other opener
            // shares nothing with a program); a close finds the file there.
            uint8_t expected = function == 16 ? 0x00 : 0xFF;
            screen = CaptureScreen(
                [&] { EXPECT_EQ(Bdos(function, kFcb).A, expected) << int(function) << " " << handle; });
            EXPECT_EQ(screen, "") << int(function) << " on handle " << handle;
        }
    }
    EXPECT_EQ(folder.Read("OTHER.DAT"), "other part's data");
    EXPECT_EQ(DosClose(other), 0) << "still open";
}

TEST_F(SystemCalls, FcbNamesBecomeHostNames) {
    struct Case {
        const char* fcbName;
        const char* hostFile;
        const char* why;
    } cases[] = {
        {"NOTYPE     ", "NOTYPE", "a blank type: no period"},
        {"lower   txt", "lower.txt", "case kept"},
        {"\xC1\xC2\xC3     T\xD8T", "ABC.TXT", "bit 7 ignored (attribute bits)"},
        {"A B     T T", "A.T", "each field ends at its first blank"},
    };
    for (const auto& c : cases) {
        PutFcb(kFcb, c.fcbName);
        ASSERT_EQ(Bdos(22, kFcb).A, 0) << c.why;
        EXPECT_EQ(Bdos(16, kFcb).A, 0);
        EXPECT_TRUE(folder.Exists(c.hostFile)) << c.why;
    }
}

TEST_F(SystemCalls, NamesThatWouldLeaveTheDriveAreRefused) {
    folder.MakeFolder("SUB");
    ASSERT_EQ(DosChDir("SUB"), 0);
    folder.Write("SUB/PLAIN.TXT", "x");
    struct Case {
        const char* fcbName;
        uint8_t drive;
    } cases[] = {
        {".       TXT", 0}, {"..      ", 0}, {"/TMP    TXT", 0}, {"..\\PLAINTXT", 0},
        {"A:X     TXT", 0}, {"        TXT", 0}, {"PL\x01IN   TXT", 0}, {"PLAIN   TXT", 27},
        {"*       TXT", 0}, {"PLAIN   *  ", 0},  // no wildcard in an FCB: the host must not expand it
    };
    for (const auto& c : cases) {
        for (uint8_t function : {15, 17, 19, 22, 23, 30, 35}) {
            PutFcb(kFcb, "PLAIN   TXT");
            std::memcpy(memoryImage + kFcb + 1, c.fcbName, std::strlen(c.fcbName) < 11 ? std::strlen(c.fcbName) : 11);
            memoryImage[kFcb] = c.drive;
            std::memcpy(memoryImage + kFcb + 17, "RENAMED TXT", 11);
            EXPECT_EQ(Bdos(function, kFcb).A, 0xFF) << c.fcbName << " function " << int(function);
        }
    }
    EXPECT_TRUE(folder.Exists("SUB/PLAIN.TXT"));
    EXPECT_FALSE(folder.Exists("RENAMED.TXT"));
    EXPECT_FALSE(folder.Exists("SUB/RENAMED.TXT"));
}

TEST_F(SystemCalls, AddressesWrapAtTheEndOfTheImage) {
    std::string data = Pattern(256);
    folder.Write("WRAP.DAT", data);
    // FCB at FFF0h: its bytes 16-35 (handle, counters) lie at 0000h-0013h.
    PutFcb(0x3000, "WRAP    DAT");
    std::memcpy(memoryImage + 0xFFF0, memoryImage + 0x3000, 16);
    Bdos(26, 0x2000);
    ASSERT_EQ(Bdos(15, 0xFFF0).A, 0);
    EXPECT_EQ(memoryImage[0x0003], 2) << "records in the last extent, wrapped";
    EXPECT_EQ(Bdos(20, 0xFFF0).A, 0);
    EXPECT_EQ(Record(0x2000), data.substr(0, 128));
    EXPECT_EQ(memoryImage[0x0010], 1) << "CR, wrapped";
    EXPECT_EQ(Bdos(16, 0xFFF0).A, 0);
    // Record buffer at FFC0h: 64 bytes up to FFFFh, 64 from 0000h on.
    PutFcb(kFcb2, "WRAP    DAT");
    ASSERT_EQ(Bdos(15, kFcb2).A, 0);
    Bdos(26, 0xFFC0);
    memoryImage[0x0040] = 0xEE;
    EXPECT_EQ(Bdos(20, kFcb2).A, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memoryImage + 0xFFC0), 64), data.substr(0, 64));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memoryImage), 64), data.substr(64, 64));
    EXPECT_EQ(memoryImage[0x0040], 0xEE) << "nothing beyond the record";
    // And a write takes the record from the same wrapped bytes.
    std::memset(memoryImage + 0xFFC0, 'w', 64);
    std::memset(memoryImage, 'v', 64);
    EXPECT_EQ(Bdos(34, kFcb2).A, 0) << "random record 0";
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(folder.Read("WRAP.DAT").substr(0, 128), std::string(64, 'w') + std::string(64, 'v'));
    // A string from FFFEh on continues at 0000h.
    std::memcpy(memoryImage + 0xFFFE, "AB", 2);
    std::memcpy(memoryImage, "C$", 2);
    EXPECT_EQ(CaptureScreen([&] { Bdos(9, 0xFFFE); }), "ABC");
    // No '$' anywhere: nothing is printed.
    std::memset(memoryImage, 'x', sizeof memoryImage);
    EXPECT_EQ(CaptureScreen([&] { Bdos(9, 0x1000); }), "");
}

TEST_F(SystemCalls, AttributesFollowTheTypeBits) {
    folder.Write("ATTR.TXT", "x");
    PutFcb(kFcb, "ATTR    TXT");
    memoryImage[kFcb + kFcbType] |= 0x80;  // T1': read-only
    CpuRegisters r = Bdos(30, kFcb);
    EXPECT_EQ(r.A, 0);
    EXPECT_EQ(r.HL(), 0);
    struct stat status;
    ASSERT_EQ(stat((folder / "ATTR.TXT").c_str(), &status), 0);
    EXPECT_FALSE(status.st_mode & S_IWUSR);
    EXPECT_EQ(Bdos(19, kFcb).A, 0xFF) << "a read-only file is not deleted";
    // It opens and reads; its writes fail and change nothing.
    ASSERT_EQ(Bdos(15, kFcb).A, 0) << "a read-only file opens";
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kBuffer], 'x');
    std::memset(memoryImage + kBuffer, 'w', 128);
    EXPECT_EQ(Bdos(34, kFcb).A, 0xFF);
    EXPECT_EQ(Bdos(21, kFcb).A, 0xFF);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(folder.Read("ATTR.TXT"), "x");
    // The directory entry shows it.
    Bdos(17, kFcb);
    EXPECT_TRUE(memoryImage[kBuffer + 9] & 0x80);
    memoryImage[kFcb + kFcbType] &= 0x7F;
    EXPECT_EQ(Bdos(30, kFcb).A, 0);
    ASSERT_EQ(stat((folder / "ATTR.TXT").c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IWUSR);
    PutFcb(kFcb, "NONE    TXT");
    r = Bdos(30, kFcb);
    EXPECT_EQ(r.A, 0xFF);
    EXPECT_EQ(r.HL(), 0x00FF);
}

// -------------------------------------------------------------- directory ---

TEST_F(SystemCalls, SearchReturnsDirectoryEntriesOfMatchingFiles) {
    folder.Write("A.TXT", Pattern(200));
    folder.Write("b.txt", "");
    folder.Write("C.DAT", Pattern(16384));
    folder.Write("longer_name.txt", "not an 8.3 name");
    folder.MakeFolder("DIR.TXT");
    // 1 KiB blocks: BSH 3, BLM 7.
    memoryImage[kDiskParameterBlock + 2] = 3;
    memoryImage[kDiskParameterBlock + 3] = 7;
    struct Entry {
        std::string name;
        uint8_t ex, rc;
        unsigned blockBytes;  // FFh bytes from offset 16
    };
    const Entry a{"A       TXT", 0, 2, 2}, b{"B       TXT", 0, 0, 0}, c{"C       DAT", 1, 0, 16};
    struct Case {
        const char* pattern;
        std::vector<Entry> entries;
    } cases[] = {
        {"???????????", {a, b, c}},
        {"????????TXT", {a, b}},
        {"A       TXT", {a}},
        {"?       ???", {a, b, c}},
        {"B???????T??", {b}},
        {"NOTHING ???", {}},
    };
    for (const auto& cs : cases) {
        PutFcb(kFcb, cs.pattern);
        std::map<std::string, std::vector<uint8_t>> found;
        std::memset(memoryImage + kBuffer, 0x55, 128);
        for (uint8_t f = 17;; f = 18) {
            CpuRegisters r = Bdos(f, kFcb);
            if (r.A == 0xFF) break;
            ASSERT_EQ(r.A, 0) << "directory code 0";
            std::vector<uint8_t> entry = ImageBytes(kBuffer, 36);
            std::string name;
            for (int i = 1; i < 12; ++i) name += char(entry[i] & 0x7F);
            found[name] = entry;
            ASSERT_LT(found.size(), 10u);
        }
        ASSERT_EQ(found.size(), cs.entries.size()) << cs.pattern;
        for (const auto& e : cs.entries) {
            ASSERT_TRUE(found.count(e.name)) << cs.pattern << ": " << e.name;
            const auto& entry = found[e.name];
            EXPECT_EQ(entry[0], 0) << "user 0";
            EXPECT_EQ(entry[12], e.ex) << e.name;
            EXPECT_EQ(entry[15], e.rc) << e.name;
            for (unsigned i = 16; i < 36; ++i)
                EXPECT_EQ(entry[i], i < 16 + e.blockBytes ? 0xFF : 0x00) << e.name << " byte " << i;
        }
        EXPECT_EQ(memoryImage[kBuffer + 36], 0x55) << "bytes 36 on stay";
    }
    PutFcb(kFcb, "???????????", '?');
    EXPECT_EQ(Bdos(17, kFcb).A, 0xFF) << "drive byte '?' names no drive";
}

TEST_F(SystemCalls, ComputeFileSizeSharesTheSearch) {
    folder.Write("ONE.DAT", Pattern(200));
    folder.Write("TWO.DAT", "");
    PutFcb(kFcb, "???????????");  // a search under way
    ASSERT_EQ(Bdos(17, kFcb).A, 0);
    // Function 35 takes the first match and restarts the search with its
    // own name; function 18 goes on after that match.
    PutFcb(kFcb2, "???     DAT");
    memoryImage[kFcb2 + kFcbRandomRecord + 2] = 0x77;
    EXPECT_EQ(Bdos(35, kFcb2).A, 0);
    std::vector<uint8_t> size = ImageBytes(kFcb2 + kFcbRandomRecord, 3);
    ASSERT_EQ(Bdos(18, kFcb).A, 0);
    std::string second(reinterpret_cast<char*>(memoryImage + kBuffer + 1), 3);
    ASSERT_TRUE(second == "ONE" || second == "TWO") << second;
    EXPECT_EQ(size, (second == "TWO" ? std::vector<uint8_t>{2, 0, 0} : std::vector<uint8_t>{0, 0, 0}))
        << "records of the file found first";
    EXPECT_EQ(Bdos(18, kFcb).A, 0xFF);

    PutFcb(kFcb2, "NONE    DAT");
    WriteWord(kFcb2 + kFcbRandomRecord, 0x4321);
    EXPECT_EQ(Bdos(35, kFcb2).A, 0xFF);
    EXPECT_EQ(ReadWord(kFcb2 + kFcbRandomRecord), 0x4321) << "unchanged";
}

TEST_F(SystemCalls, RenameAndDeleteKeepOtherFilesSafe) {
    folder.Write("FIRST.TXT", "first");
    folder.Write("SECOND.TXT", "second");
    struct Case {
        const char* from;
        const char* to;
        uint8_t newDrive;  // byte 16, ignored as in CP/M
        uint8_t a;
        const char* why;
    } cases[] = {
        {"FIRST   TXT", "SECOND  TXT", 0, 0xFF, "the new name exists: nothing replaced"},
        {"MISSING TXT", "OTHER   TXT", 0, 0xFF, "the old name is missing"},
        {"FIRST   TXT", "THIRD   TXT", 0, 0x00, "renamed"},
        {"THIRD   TXT", "FIFTH   TXT", 0x2A, 0x00, "2Ah in byte 16 (a Pascal optimiser's)"},
        {"FIFTH   TXT", "THIRD   TXT", 0xFF, 0x00, "FFh in byte 16"},
    };
    for (const auto& c : cases) {
        PutFcb(kFcb, c.from);
        memoryImage[kFcb + 16] = c.newDrive;
        std::memcpy(memoryImage + kFcb + 17, c.to, 11);
        CpuRegisters r = Bdos(23, kFcb);
        EXPECT_EQ(r.A, c.a) << c.why;
        EXPECT_EQ(r.HL(), c.a) << c.why;
    }
    EXPECT_EQ(folder.Read("SECOND.TXT"), "second");
    EXPECT_EQ(folder.Read("THIRD.TXT"), "first");
    EXPECT_FALSE(folder.Exists("FIRST.TXT"));

    // Renaming an open file closes it: the old FCB can no longer read.
    PutFcb(kFcb, "THIRD   TXT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    std::memcpy(memoryImage + kFcb + 17, "FOURTH  TXT", 11);
    memoryImage[kFcb + 16] = 0;
    EXPECT_EQ(Bdos(23, kFcb).A, 0);
    EXPECT_EQ(openFiles, nullptr);
    EXPECT_EQ(folder.Read("FOURTH.TXT"), "first");

    PutFcb(kFcb, "SECOND  TXT");
    CpuRegisters r = Bdos(19, kFcb);
    EXPECT_EQ(r.A, 0);
    EXPECT_EQ(r.HL(), 0);
    EXPECT_FALSE(folder.Exists("SECOND.TXT"));
    r = Bdos(19, kFcb);
    EXPECT_EQ(r.A, 0xFF);
    EXPECT_EQ(r.HL(), 0x00FF);
}

// A program's rename the way MBASIC's NAME does it: open the old name, try
// the new one, compare the drive bytes of the two names, rename. The drive
// byte of 0 must come back as 0.
TEST_F(SystemCalls, RenameOfAnOpenedNameWithoutDrives) {
    folder.Write("PROG.BAS", "program");
    PutFcb(kFcb2, "PROG2   BAS");
    EXPECT_EQ(Bdos(15, kFcb2).A, 0xFF);
    PutFcb(kFcb, "PROG    BAS");
    for (uint8_t function : {15, 16, 15}) {
        EXPECT_EQ(Bdos(function, kFcb).A, 0) << int(function);
        EXPECT_EQ(memoryImage[kFcb + kFcbDrive], 0) << "after function " << int(function);
    }
    std::memcpy(memoryImage + kFcb + 16, memoryImage + kFcb2, 12);
    EXPECT_EQ(Bdos(23, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kFcb + kFcbDrive], 0);
    EXPECT_EQ(openFiles, nullptr) << "the open file was closed by the rename";
    EXPECT_EQ(folder.Read("PROG2.BAS"), "program");
    PutFcb(kFcb, "NEW     BAS");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kFcb + kFcbDrive], 0) << "after make";
    PutFcb(kFcb2, "NEW     BAS", 1);
    EXPECT_EQ(Bdos(22, kFcb2).A, 0);
    ASSERT_NE(openFiles, nullptr);
    EXPECT_EQ(openFiles->next, nullptr) << "A: and the current drive are one name: made again";
}

// Rename and set attributes see only files.
TEST_F(SystemCalls, DirectoriesAreNoFiles) {
    folder.MakeFolder("FOLDER.DIR");
    PutFcb(kFcb, "FOLDER  DIR");
    std::memcpy(memoryImage + kFcb + 17, "MOVED   DIR", 11);
    EXPECT_EQ(Bdos(23, kFcb).A, 0xFF);
    memoryImage[kFcb + kFcbType] |= 0x80;  // read-only
    EXPECT_EQ(Bdos(30, kFcb).A, 0xFF);
    struct stat status;
    ASSERT_EQ(stat((folder / "FOLDER.DIR").c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IWUSR);
    EXPECT_FALSE(folder.Exists("MOVED.DIR"));
}

// A link in the drive's folder to a file outside it: read through, never
// written, cut or changed; delete and rename act on the link itself.
TEST_F(SystemCalls, LinksToOutsideAreNotWrittenThrough) {
    pty::TempFolder outside;
    outside.Write("VICTIM.TXT", "outside");
    ASSERT_EQ(symlink((outside / "VICTIM.TXT").c_str(), (folder / "VICTIM.TXT").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat((outside / "VICTIM.TXT").c_str(), &before), 0);
    PutFcb(kFcb, "VICTIM  TXT");
    EXPECT_EQ(Bdos(22, kFcb).A, 0xFF) << "make would cut it";
    memoryImage[kFcb + kFcbType] |= 0x80;
    EXPECT_EQ(Bdos(30, kFcb).A, 0xFF) << "attributes";
    memoryImage[kFcb + kFcbType] &= 0x7F;
    ASSERT_EQ(Bdos(15, kFcb).A, 0) << "opens for reading";
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memoryImage + kBuffer), 7), "outside");
    std::memset(memoryImage + kBuffer, 'w', 128);
    EXPECT_EQ(Bdos(34, kFcb).A, 0xFF);
    EXPECT_EQ(Bdos(21, kFcb).A, 0xFF);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    std::memcpy(memoryImage + kFcb + 16, "\0RENAMED TXT", 12);
    EXPECT_EQ(Bdos(23, kFcb).A, 0);
    PutFcb(kFcb, "RENAMED TXT");
    EXPECT_EQ(Bdos(19, kFcb).A, 0);
    EXPECT_FALSE(folder.Exists("RENAMED.TXT"));
    struct stat after;
    ASSERT_EQ(stat((outside / "VICTIM.TXT").c_str(), &after), 0);
    EXPECT_EQ(outside.Read("VICTIM.TXT"), "outside");
    EXPECT_EQ(after.st_mode, before.st_mode);
    // A link to a file inside the drive is an ordinary name.
    folder.Write("INSIDE.TXT", "");
    ASSERT_EQ(symlink("INSIDE.TXT", (folder / "ALIAS.TXT").c_str()), 0);
    PutFcb(kFcb, "ALIAS   TXT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    EXPECT_EQ(Bdos(21, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(folder.Read("INSIDE.TXT"), std::string(128, 'w'));
}

TEST_F(SystemCalls, DeleteWithQuestionMarksRemovesEveryMatch) {
    for (const char* name : {"ONE.BAK", "TWO.BAK", "ONE.TXT"}) folder.Write(name, "x");
    PutFcb(kFcb, "????????BAK");
    EXPECT_EQ(Bdos(19, kFcb).A, 0);
    EXPECT_FALSE(folder.Exists("ONE.BAK"));
    EXPECT_FALSE(folder.Exists("TWO.BAK"));
    EXPECT_TRUE(folder.Exists("ONE.TXT"));
    EXPECT_EQ(Bdos(19, kFcb).A, 0xFF) << "nothing left to delete";
}

TEST_F(SystemCalls, DrivesAreTheHostsDrives) {
    pty::TempFolder driveB;
    setenv("CPM_DRIVE_B", driveB.Path().c_str(), 1);
    unsetenv("CPM_DRIVE_C");
    HostReinitialise();
    CpuRegisters r = Bdos(24);
    EXPECT_EQ(r.HL() & 0x7, 0x3) << "A: and B:, no C:";
    EXPECT_EQ(r.A, r.L);
    r = Bdos(14, 2);  // C:
    EXPECT_EQ(r.A, 0xFF);
    EXPECT_EQ(r.HL(), 0x00FF);
    r = Bdos(14, 1);
    EXPECT_EQ(r.A, 0);
    EXPECT_EQ(r.HL(), 0);
    EXPECT_EQ(Bdos(25).HL(), 1);
    // Files now go to B:; the drive byte stays 0.
    PutFcb(kFcb, "ON      B  ");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    EXPECT_EQ(memoryImage[kFcb], 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_TRUE(driveB.Exists("ON.B"));
    // A rename stays on the old name's drive, whatever byte 16 says.
    std::memcpy(memoryImage + kFcb + 16, "\0MOVED   B  ", 12);
    EXPECT_EQ(Bdos(23, kFcb).A, 0);
    EXPECT_TRUE(driveB.Exists("MOVED.B"));
    PutFcb(kFcb, "MOVED   B  ");
    std::memcpy(memoryImage + kFcb + 16, "\1AGAIN   B  ", 12);
    EXPECT_EQ(Bdos(23, kFcb).A, 0);
    EXPECT_TRUE(driveB.Exists("AGAIN.B"));
    EXPECT_FALSE(folder.Exists("AGAIN.B"));
    unsetenv("CPM_DRIVE_B");
}

TEST_F(SystemCalls, DmaAddressIsResetByTheDiskReset) {
    Bdos(26, 0x1234);
    EXPECT_EQ(dmaAddress, 0x1234);
    Bdos(13);
    EXPECT_EQ(dmaAddress, 0x0080);
}

// ---------------------------------------------------------- disk parameters ---

TEST(DiskParameters, BlockGeometryFollowsTheDriveSize) {
    struct Case {
        uint32_t totalKiB;
        uint8_t bsh, blm, exm;
        uint16_t drm, cks, dsm;
    } cases[] = {
        {200, 3, 7, 0, 63, 0, 199},
        {354, 4, 15, 0, 127, 0, 176},
        {20000, 7, 127, 7, 1023, 0, 1249},
        {31488, 7, 127, 7, 1023, 0, 1967},  // 1,968 blocks of 16 KiB: all the vector holds
        {32256, 7, 127, 7, 1023, 0, 1967},
        {4000000, 7, 127, 7, 1023, 0, 1967},
    };
    for (const auto& c : cases) {
        // 2 sectors of 512 bytes per unit: one unit per KiB.
        FsAllocate figures{0, 2, c.totalKiB, c.totalKiB, 512};
        FillDiskParameters(figures);
        const uint8_t* dpb = memoryImage + kDiskParameterBlock;
        EXPECT_EQ(ReadWord(kDiskParameterBlock), 80);
        EXPECT_EQ(dpb[2], c.bsh) << c.totalKiB;
        EXPECT_EQ(dpb[3], c.blm) << c.totalKiB;
        EXPECT_EQ(dpb[4], c.exm) << c.totalKiB;
        EXPECT_EQ(ReadWord(kDiskParameterBlock + 5), c.dsm) << c.totalKiB;
        EXPECT_EQ(ReadWord(kDiskParameterBlock + 7), c.drm) << c.totalKiB;
        EXPECT_EQ(dpb[9], 0xC0);
        EXPECT_EQ(dpb[10], 0x00);
        EXPECT_EQ(ReadWord(kDiskParameterBlock + 11), c.cks) << c.totalKiB << ": a fixed disk, nothing to check";
        EXPECT_EQ(ReadWord(kDiskParameterBlock + 13), 1);
        EXPECT_EQ(memoryImage[kAllocationVector], 0) << "all free";
    }
}

TEST(DiskParameters, AllocationVectorMarksTheUsedBlocks) {
    InstallSystemArea();
    std::memset(memoryImage + kAllocationVector, 0xAA, kAllocationVectorBytes);
    FsAllocate figures{0, 2, 200, 50, 512};  // 200 KiB, 50 free: 150 blocks used
    FillDiskParameters(figures);
    for (unsigned i = 0; i < 18; ++i) EXPECT_EQ(memoryImage[kAllocationVector + i], 0xFF) << i;
    EXPECT_EQ(memoryImage[kAllocationVector + 18], 0xFC);
    for (unsigned i = 19; i < kAllocationVectorBytes; ++i) ASSERT_EQ(memoryImage[kAllocationVector + i], 0) << i;
    EXPECT_EQ(memoryImage[kBiosJumpTable], 0xC3) << "the vector ends below the BIOS";
    // 354 KiB in 2 KiB blocks with 54 KiB free: 177 - 27 = 150 used.
    figures = FsAllocate{0, 2, 354, 54, 512};
    FillDiskParameters(figures);
    EXPECT_EQ(memoryImage[kAllocationVector + 18], 0xFC);
    EXPECT_EQ(memoryImage[kAllocationVector + 19], 0x00);
    // 4,000,000 KiB shown as 1,968 blocks of 16 KiB; 16,000 KiB free: 1,000
    // blocks free, the first 968 in use.
    figures = FsAllocate{0, 2, 4000000, 16000, 512};
    FillDiskParameters(figures);
    EXPECT_EQ(memoryImage[kAllocationVector + 120], 0xFF);
    EXPECT_EQ(memoryImage[kAllocationVector + 121], 0x00);
    EXPECT_EQ(memoryImage[kAllocationVector + kAllocationVectorBytes - 1], 0x00);
}

TEST_F(SystemCalls, DiskParametersOfTheRealDrive) {
    CpuRegisters r = Bdos(31);
    EXPECT_EQ(r.HL(), 0xFF5A);
    EXPECT_EQ(r.A, 0x5A);
    EXPECT_EQ(ReadWord(kDiskParameterBlock), 80);
    uint8_t shift = memoryImage[kDiskParameterBlock + 2];
    EXPECT_GE(shift, 3);
    EXPECT_EQ(memoryImage[kDiskParameterBlock + 3], (1 << shift) - 1);
    EXPECT_LE(ReadWord(kDiskParameterBlock + 5), 1967);
    EXPECT_EQ(ReadWord(kDiskParameterBlock + 11), 0);
}
