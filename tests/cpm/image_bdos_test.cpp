// The BDOS file functions on both kinds of drive: A: a folder, or A: a
// disk image. Where CP/M's answer does not depend on host folders, both
// give the same registers, FCB bytes and file contents. Then what only an
// image has: its own directory entries, parameter block, allocation
// vector, user areas and read-only state.
#include <cstring>
#include <string>

#include "cpm/cpm.h"
#include "host/host.h"
#include "host/host_testing.h"
#include "tests/cpm/cpm_fixture.h"
#include "tests/support/disk_images.h"

namespace {

// kFcb is the default FCB in page zero and kBuffer the default DMA address. kFcb2 lies far from
// both, so a second FCB never overlaps them.
constexpr uint16_t kFcb = 0x5C, kFcb2 = 0x3000, kBuffer = 0x80;

enum class Kind { Folder, Image };

// The i / 251 term shifts the pattern once every 251 bytes, so records at different offsets
// differ. For example, at i = 251 the byte is (1757 + 1) & 0xFF = 222.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Returns one 128-byte record from the image, which by default is the DMA buffer a read has just
// filled.
std::string Record(uint16_t address = kBuffer) { return std::string(reinterpret_cast<char*>(memoryImage + address), 128); }

// A: on a folder or on an image of the test format "hard" (2 MB, 2 KiB
// blocks), the files placed and read through the host services, which
// serve both kinds.
class Drives : public CpmMachine {
protected:
    // This is a folder separate from drive A:'s own folder, and it holds the definitions file and
    // the image.
    pty::TempFolder images;
    std::string image;

    // The drive string is the image path, a comma, the format and then the options; ",ro" gives
    // "a.img,hard,ro". A second call makes a fresh blank image and reinitialises the host, so
    // files from the first image are gone.
    void UseImage(const std::string& format = "hard", const std::string& options = "") {
        setenv("CPM_DISKDEFS", images::WriteTestDefinitions(images.Path()).c_str(), 1);
        image = images / "a.img";
        images::MakeBlankImage(image, format);
        setenv("CPM_DRIVE_A", (image + "," + format + options).c_str(), 1);
        HostReinitialise();
        ASSERT_TRUE(HostDriveIsImage(1));
    }
    // CPM_DISKDEFS is unset after the base TearDown, so the next test starts without the
    // definitions.
    void TearDown() override {
        CpmMachine::TearDown();
        unsetenv("CPM_DISKDEFS");
    }
    // A single DosWrite takes at most a uint16_t count, so the bytes go in 32768-byte chunks;
    // 40000 bytes become 32768 + 7232. The file is replaced if it exists, so a loop can reuse one
    // name.
    static void PutFile(const std::string& name, const std::string& bytes) {
        HFILE handle = 0;
        uint16_t action = 0, written = 0;
        ASSERT_EQ(DosOpen(("A:" + name).c_str(), &handle, &action, 0, 0,
                          OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                          OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
                  NO_ERROR)
            << name;
        for (size_t at = 0; at < bytes.size(); at += 32768) {
            uint16_t count = uint16_t(std::min<size_t>(32768, bytes.size() - at));
            ASSERT_EQ(DosWrite(handle, bytes.data() + at, count, &written), NO_ERROR);
        }
        DosClose(handle);
    }
    // The file's bytes, or "(missing)".
    static std::string FileBytes(const std::string& name) {
        HFILE handle = 0;
        uint16_t action = 0;
        if (DosOpen(("A:" + name).c_str(), &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE) != NO_ERROR)
            return "(missing)";
        std::string bytes;
        char chunk[4096];
        uint16_t got = 0;
        while (DosRead(handle, chunk, sizeof chunk, &got) == NO_ERROR && got > 0) bytes.append(chunk, got);
        DosClose(handle);
        return bytes;
    }
};

class BothDrives : public Drives, public ::testing::WithParamInterface<Kind> {
protected:
    // The base SetUp points A: at the folder first, and the image case then replaces it.
    void SetUp() override {
        Drives::SetUp();
        if (GetParam() == Kind::Image) UseImage();
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, BothDrives, ::testing::Values(Kind::Folder, Kind::Image),
                         [](const auto& info) { return info.param == Kind::Folder ? "Folder" : "Image"; });

// Each case gives the last extent and its records, plus RC as open reports it for extent 0. For
// example, 40000 bytes make 313 records, which is 2 × 128 + 57. A file of exactly 16384 bytes
// fills extent 0, so its last extent is 1 with 0 records and RC is 80h.
TEST_P(BothDrives, OpenDescribesTheEndAndReadsEndWithEndOfFile) {
    const struct {
        size_t size;
        uint8_t lastExtent, lastRecords, recordCount;
    } cases[] = {{0, 0, 0, 0}, {200, 0, 2, 2}, {16384, 1, 0, 0x80}, {40000, 2, 57, 0x80}};
    for (const auto& c : cases) {
        PutFile("SIZED.DAT", Pattern(c.size));
        PutFcb(kFcb, "SIZED   DAT");
        ASSERT_EQ(Bdos(15, kFcb).A, 0) << c.size;
        EXPECT_EQ(memoryImage[kFcb + kFcbDrive], 0);
        EXPECT_EQ(memoryImage[kFcb + kFcbLastExtent], c.lastExtent) << c.size;
        EXPECT_EQ(memoryImage[kFcb + kFcbLastRecords], c.lastRecords) << c.size;
        EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], c.recordCount) << c.size;
        EXPECT_EQ(memoryImage[kFcb + kFcbExtent], 0);
        // The close frees the handle before PutFile replaces the file in the next case.
        EXPECT_EQ(Bdos(16, kFcb).A, 0);
    }
    std::string data = Pattern(200);
    PutFile("SHORT.DAT", data);
    PutFcb(kFcb, "SHORT   DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    EXPECT_EQ(Record(), data.substr(0, 128));
    EXPECT_EQ(Bdos(20, kFcb).A, 0);
    // 200 bytes give a full first record and 72 bytes of a second; the other 56 bytes of that
    // record are 1Ah.
    EXPECT_EQ(Record(), data.substr(128) + std::string(56, '\x1A')) << "the short record filled with 1Ah";
    // End of file returns 1 and leaves the current record at 2.
    EXPECT_EQ(Bdos(20, kFcb).A, 1);
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 2);
    PutFcb(kFcb, "MISSING DAT");
    EXPECT_EQ(Bdos(15, kFcb).A, 0xFF);
}

// Random reads and writes move the sequential position (33, 34); 36 and
// 35 give records; 40 fills the gap with zeros.
TEST_P(BothDrives, RandomAccessAndFileSize) {
    // 40000 bytes are 313 records, so extent 2 holds 57 of them.
    std::string data = Pattern(40000);
    PutFile("BIG.DAT", data);
    PutFcb(kFcb, "BIG     DAT");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    // ex, cr and rc are the position after each step. For example, a random read of record 300 = 2
    // × 128 + 44 sets EX 2 and CR 44 and leaves the position on that record, so the sequential
    // read after it reads 300 again and moves CR to 45.
    const struct {
        uint8_t function;
        uint16_t random;
        uint16_t record;
        uint8_t ex, cr, rc;
    } steps[] = {
        {33, 300, 300, 2, 44, 57}, {20, 0, 300, 2, 45, 57},    {20, 0, 301, 2, 46, 57},
        {33, 5, 5, 0, 5, 0x80},    {34, 140, 140, 1, 12, 0x80}, {20, 0, 140, 1, 13, 0x80},
    };
    for (const auto& step : steps) {
        // Sequential reads (function 20) go on from where the last call left the position, so only
        // the random calls set the random record.
        if (step.function != 20) WriteWord(kFcb + kFcbRandomRecord, step.random);
        if (step.function == 34) std::memset(memoryImage + kBuffer, 'w', 128);
        ASSERT_EQ(Bdos(step.function, kFcb).A, 0) << int(step.function) << " " << step.record;
        // The record just written becomes part of what later reads of the file must return.
        if (step.function == 34) data.replace(step.record * 128u, 128, std::string(128, 'w'));
        else EXPECT_EQ(Record(), data.substr(step.record * 128u, 128)) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbExtent], step.ex) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], step.cr) << step.record;
        EXPECT_EQ(memoryImage[kFcb + kFcbRecordCount], step.rc) << step.record;
    }
    EXPECT_EQ(Bdos(36, kFcb).A, 0);
    // Function 36 gives the position as a record number: EX 1, CR 13 is 128 + 13 = 141.
    EXPECT_EQ(ReadWord(kFcb + kFcbRandomRecord), 141);
    WriteWord(kFcb + kFcbRandomRecord, 400);
    EXPECT_EQ(Bdos(33, kFcb).A, 1) << "past the 313 records";
    // 40: record 320 written, records 313-319 zero.
    std::memset(memoryImage + kBuffer, 'z', 128);
    WriteWord(kFcb + kFcbRandomRecord, 320);
    // Function 40 writes record 320 and zero-fills the gap. The gap covers the unused tail of
    // record 312 (bytes 40000 to 40959) and records 313 to 319, so the file becomes 321 × 128
    // bytes.
    EXPECT_EQ(Bdos(40, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    std::string file = FileBytes("BIG.DAT");
    ASSERT_EQ(file.size(), 321u * 128);
    EXPECT_TRUE(file.substr(0, 40000) == data);
    EXPECT_EQ(file.substr(40000, 320 * 128 - 40000), std::string(320 * 128 - 40000, '\0'));
    EXPECT_EQ(file.substr(320 * 128), std::string(128, 'z'));

    PutFcb(kFcb2, "BIG     DAT");
    // Function 35 works on an FCB that was never opened. 321 records are 0141h, stored as R0 41h,
    // R1 01h, R2 0.
    EXPECT_EQ(Bdos(35, kFcb2).A, 0);
    EXPECT_EQ(ImageBytes(kFcb2 + kFcbRandomRecord, 3), (std::vector<uint8_t>{0x41, 0x01, 0}));
    PutFcb(kFcb2, "NONE    DAT");
    WriteWord(kFcb2 + kFcbRandomRecord, 0x4321);
    // For a missing file the random record field is left as it was.
    EXPECT_EQ(Bdos(35, kFcb2).A, 0xFF);
    EXPECT_EQ(ReadWord(kFcb2 + kFcbRandomRecord), 0x4321);
}

TEST_P(BothDrives, WritesGrowFilesAcrossExtents) {
    // 300 writes of 128 bytes end at 2 × 128 + 44, which is EX 2, CR 44. Each record starts with a
    // letter from 'a' to 'z', in turn.
    PutFcb(kFcb, "GROWN   DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    for (int i = 0; i < 300; ++i) {
        std::memset(memoryImage + kBuffer, 'a' + i % 26, 128);
        ASSERT_EQ(Bdos(21, kFcb).A, 0) << i;
    }
    EXPECT_EQ(memoryImage[kFcb + kFcbExtent], 2);
    EXPECT_EQ(memoryImage[kFcb + kFcbCurrentRecord], 44);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    std::string file = FileBytes("GROWN.DAT");
    ASSERT_EQ(file.size(), 300u * 128);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(file[i * 128], 'a' + i % 26) << i;
    // Make empties a file; one open in the program is closed first.
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    PutFcb(kFcb2, "GROWN   DAT");
    // Make on a name that exists gives an empty file, even though kFcb still has it open.
    EXPECT_EQ(Bdos(22, kFcb2).A, 0);
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(FileBytes("GROWN.DAT"), "");
}

TEST_P(BothDrives, RenameDeleteAndAttributes) {
    PutFile("FIRST.TXT", "first");
    PutFile("SECOND.TXT", "second");
    const struct {
        const char* from;
        const char* to;
        uint8_t a;
        const char* why;
    } renames[] = {
        {"FIRST   TXT", "SECOND  TXT", 0xFF, "the new name exists: nothing replaced"},
        {"MISSING TXT", "OTHER   TXT", 0xFF, "the old name is missing"},
        {"FIRST   TXT", "THIRD   TXT", 0x00, "renamed"},
    };
    for (const auto& c : renames) {
        PutFcb(kFcb, c.from);
        // The new name goes at byte 17, just after the byte-16 drive of the second name, which
        // PutFcb left 0.
        std::memcpy(memoryImage + kFcb + 17, c.to, 11);
        EXPECT_EQ(Bdos(23, kFcb).A, c.a) << c.why;
    }
    EXPECT_EQ(FileBytes("SECOND.TXT"), "second");
    EXPECT_EQ(FileBytes("THIRD.TXT"), "first");
    EXPECT_EQ(FileBytes("FIRST.TXT"), "(missing)");

    // Read-only: it opens and reads, its writes and its delete fail.
    PutFcb(kFcb, "THIRD   TXT");
    // The high bit of the first type byte is the read-only attribute, and function 30 stores it.
    memoryImage[kFcb + kFcbType] |= 0x80;
    EXPECT_EQ(Bdos(30, kFcb).A, 0);
    EXPECT_EQ(Bdos(19, kFcb).A, 0xFF);
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    std::memset(memoryImage + kBuffer, 'w', 128);
    // The random record field is 0 from PutFcb, so this attempts a write of record 0.
    EXPECT_EQ(Bdos(34, kFcb).A, 0xFF);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(FileBytes("THIRD.TXT"), "first");
    memoryImage[kFcb + kFcbType] &= 0x7F;
    // Clearing the bit and storing the attributes again leaves THIRD.TXT writable.
    EXPECT_EQ(Bdos(30, kFcb).A, 0);

    // Question marks delete every match, files open in the program too.
    for (const char* name : {"ONE.BAK", "TWO.BAK"}) PutFile(name, "x");
    PutFcb(kFcb, "ONE     BAK");
    ASSERT_EQ(Bdos(15, kFcb).A, 0);
    // PutFcb overwrites the FCB of the open ONE.BAK; the delete must still remove it.
    PutFcb(kFcb, "????????BAK");
    EXPECT_EQ(Bdos(19, kFcb).A, 0);
    EXPECT_EQ(FileBytes("ONE.BAK"), "(missing)");
    EXPECT_EQ(FileBytes("TWO.BAK"), "(missing)");
    EXPECT_EQ(FileBytes("THIRD.TXT"), "first");
    EXPECT_EQ(Bdos(19, kFcb).A, 0xFF) << "nothing left to delete";
}

// An FCB whose handle number went to another file finds its own by name.
TEST_P(BothDrives, StaleFcbsFindTheirOwnFile) {
    // kFcb and kFcb2 both open X, and kFcb's close frees a handle number, which kFcb3 then gets
    // for Y. Every later call through kFcb2 must reach X: its writes leave X with 128 bytes of
    // 'x', and Y keeps its 'y's.
    PutFile("X.DAT", "");
    PutFile("Y.DAT", std::string(128, 'y'));
    constexpr uint16_t kFcb3 = 0x3100;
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
    EXPECT_EQ(Bdos(16, kFcb2).A, 0);
    EXPECT_EQ(Bdos(16, kFcb3).A, 0);
    EXPECT_EQ(FileBytes("Y.DAT"), std::string(128, 'y'));
    EXPECT_EQ(FileBytes("X.DAT"), std::string(128, 'x'));
}

// ------------------------------------------------------------ image only ---

using ImageDrive = Drives;

// Search hands out the image's own directory records, the entry's index
// in A, as CP/M 2.2 does: first extents with EX 0, every extent with EX
// '?', every entry (free ones too) with '?' for the drive byte, and only
// the user area in force.
TEST_F(ImageDrive, SearchGivesTheImagesDirectoryRecords) {
    UseImage();
    PutFile("A.TXT", Pattern(200));
    // With 2 KiB blocks, one directory entry covers 128 records, so 313 records need three
    // entries.
    PutFile("LONG.DAT", Pattern(40000));  // 313 records: three entries of 128
    PutFile("SYSTEM.DAT", "s");
    PutFcb(kFcb, "SYSTEM  DAT");
    // The high bit of the second type byte marks SYSTEM.DAT as a system file.
    memoryImage[kFcb + kFcbType + 1] |= 0x80;  // T2': system
    ASSERT_EQ(Bdos(30, kFcb).A, 0);
    // USER3.TXT is written while the user area is 3, so it belongs to area 3.
    Bdos(32, 3);
    PutFile("USER3.TXT", "three");
    Bdos(32, 0);

    // Calls function 17, then 18, until A is FFh. Each match is taken from the record at the DMA
    // buffer, entry A × 32, and formatted as "NAME    TYP user:extent" with attribute bits masked
    // off. The 200 limit stops a search that never ends.
    auto searchAll = [&](const char* pattern, uint8_t drive, uint8_t extent) {
        PutFcb(kFcb, pattern, drive);
        memoryImage[kFcb + kFcbExtent] = extent;
        std::vector<std::string> found;
        for (uint8_t function = 17;; function = 18) {
            CpuRegisters r = Bdos(function, kFcb);
            if (r.A == 0xFF) break;
            EXPECT_LT(r.A, 4) << "the entry's index in the record";
            const uint8_t* entry = memoryImage + kBuffer + r.A * 32;
            std::string name(reinterpret_cast<const char*>(entry + 1), 11);
            for (char& c : name) c = char(c & 0x7F);
            found.push_back(name + " " + std::to_string(entry[0]) + ":" + std::to_string(entry[12]));
            if (found.size() > 200) break;
        }
        return found;
    };
    EXPECT_EQ(searchAll("???????????", 0, 0),
              (std::vector<std::string>{"A       TXT 0:0", "LONG    DAT 0:0", "SYSTEM  DAT 0:0"}))
        << "first extents of user 0, system files too";
    EXPECT_EQ(searchAll("LONG    DAT", 0, '?'),
              (std::vector<std::string>{"LONG    DAT 0:0", "LONG    DAT 0:1", "LONG    DAT 0:2"}))
        << "every extent";
    EXPECT_EQ(searchAll("????????TXT", 1, 0), (std::vector<std::string>{"A       TXT 0:0"})) << "drive byte A:";
    // '?' in the drive byte matches every entry, so the count is the directory's 128 entries.
    EXPECT_EQ(searchAll("???????????", '?', 0).size(), 128u) << "every entry of the directory";
    Bdos(32, 3);
    EXPECT_EQ(searchAll("???????????", 0, 0), (std::vector<std::string>{"USER3   TXT 3:0"}));

    // Function 35 on a system file: counted, as in CP/M.
    Bdos(32, 0);
    PutFcb(kFcb, "SYSTEM  DAT");
    EXPECT_EQ(Bdos(35, kFcb).A, 0);
    // The one-byte file counts as one record.
    EXPECT_EQ(memoryImage[kFcb + kFcbRandomRecord], 1);
}

TEST_F(ImageDrive, ParameterBlockVectorUserAreaAndReadOnly) {
    UseImage();
    // "hard": 16 sectors of 512 bytes, 2 KiB blocks, 1000 blocks, 128 entries.
    CpuRegisters r = Bdos(31);
    EXPECT_EQ(r.HL(), kDiskParameterBlock);
    // These are the parameter block's fields in CP/M 2.2 order. SPT is 64: 16 × 512 / 128. BSH is
    // 4 and BLM 15, for 16 records per block. EXM is 0. DSM is 03E7h = 999. DRM is 127. AL0 is
    // C0h, because 128 entries × 32 bytes fill two 2 KiB blocks. CKS is 32 = 128 / 4, and OFF is
    // 0.
    EXPECT_EQ(ImageBytes(kDiskParameterBlock, 15),
              (std::vector<uint8_t>{64, 0, 4, 15, 0, 0xE7, 0x03, 127, 0, 0xC0, 0, 32, 0, 0, 0}));
    EXPECT_EQ(ImageBytes(kAllocationVector, 3), (std::vector<uint8_t>{0xC0, 0, 0})) << "the directory's two blocks";
    PutFile("FIVE.DAT", Pattern(5 * 2048));
    r = Bdos(27);
    EXPECT_EQ(r.HL(), kAllocationVector);
    // In the vector the high bit comes first: blocks 0 to 6 give FEh.
    EXPECT_EQ(ImageBytes(kAllocationVector, 3), (std::vector<uint8_t>{0xFE, 0, 0})) << "and the file's five";
    EXPECT_EQ(Bdos(29).HL(), 0) << "written to";

    // User areas: set, asked, and what a file in another area is.
    Bdos(32, 7);
    // A parameter of FFh asks for the user area instead of setting it.
    EXPECT_EQ(Bdos(32, 0xFF).A, 7);
    PutFcb(kFcb, "FIVE    DAT");
    EXPECT_EQ(Bdos(15, kFcb).A, 0xFF) << "user 0's file is not in area 7";
    Bdos(32, 0);
    EXPECT_EQ(Bdos(15, kFcb).A, 0);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);

    // The same format with ",ro" gives a new image on a read-only drive; bit 0 of function 29's
    // vector is drive A:.
    UseImage("hard", ",ro");
    EXPECT_EQ(Bdos(29).HL(), 0x0001) << "A: is read-only";
    PutFcb(kFcb, "NEW     DAT");
    EXPECT_EQ(Bdos(22, kFcb).A, 0xFF);
}

// A folder drive has one user area: it answers 0, whatever was set.
TEST_F(ImageDrive, FolderDrivesKeepOneUserArea) {
    // This test never calls UseImage, so A: is the folder.
    Bdos(32, 5);
    EXPECT_EQ(Bdos(32, 0xFF).A, 0);
    EXPECT_EQ(Bdos(29).HL(), 0);
}

// CP/M's codes when a write cannot go on: 02h no free block, 01h no free
// directory entry for the next extent.
TEST_F(ImageDrive, FullDiskAndFullDirectoryCodes) {
    UseImage("tiny");  // 56 data blocks of 1 KiB, 64 entries
    PutFcb(kFcb, "FILL    DAT");
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    uint8_t result = 0;
    int records = 0;
    while ((result = Bdos(21, kFcb).A) == 0 && records < 1000) ++records;
    EXPECT_EQ(result, 0x02);
    EXPECT_EQ(records, 56 * 8);
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
    EXPECT_EQ(FileBytes("FILL.DAT").size(), 56u * 1024) << "what was taken stays";
    // Deleting the file frees its blocks and its entry for the directory test below.
    EXPECT_EQ(Bdos(19, kFcb).A, 0);

    for (int i = 0; i < 63; ++i) {
        char name[12];
        // "F%-7dDAT" left-justifies the number in seven places, which gives 11 characters plus the
        // terminating zero.
        std::snprintf(name, sizeof name, "F%-7dDAT", i);
        PutFcb(kFcb2, name);
        ASSERT_EQ(Bdos(22, kFcb2).A, 0) << i;
        ASSERT_EQ(Bdos(16, kFcb2).A, 0);
    }
    PutFcb(kFcb, "LAST    DAT");
    // LAST takes the 64th and last entry, so MORE finds no free entry.
    ASSERT_EQ(Bdos(22, kFcb).A, 0);
    PutFcb(kFcb2, "MORE    DAT");
    EXPECT_EQ(Bdos(22, kFcb2).A, 0xFF) << "make: no free entry";
    records = 0;
    while ((result = Bdos(21, kFcb).A) == 0 && records < 1000) ++records;
    // After 128 records the one entry is full, and the next write needs a second entry that the
    // full directory cannot give.
    EXPECT_EQ(result, 0x01);
    EXPECT_EQ(records, 128) << "one entry holds 16 KiB";
    EXPECT_EQ(Bdos(16, kFcb).A, 0);
}
