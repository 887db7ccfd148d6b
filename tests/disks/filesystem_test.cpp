// The CP/M file system on raw images held in memory: extents, allocation,
// the order of writes, user areas, attributes, date stamps, and what a
// broken directory does to the mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disks/disks.h"

namespace {

// 18 data tracks of 8 x 128 bytes, skew 3: 18 blocks of 1 KiB, 2 for the
// 64-entry directory; one-byte block numbers, one extent to an entry.
const char kTiny[] =
    "diskdef tiny\n seclen 128\n tracks 20\n sectrk 8\n blocksize 1024\n maxdir 64\n skew 3\n boottrk 2\nend\n";
// 512-byte sectors, 4 KiB blocks, 320 of them: two-byte block numbers,
// two logical extents (256 records) to an entry.
const char kWide[] = "diskdef wide\n seclen 512\n tracks 162\n sectrk 16\n blocksize 4096\n maxdir 64\n boottrk 2\nend\n";

// A store that notes which sectors were written, in order.
class LoggingStore : public disks::SectorStore {
public:
    LoggingStore(std::vector<uint8_t> bytes, const disks::DiskFormat& format)
        : inner(std::move(bytes), format.sectorLength, format.sectorsPerTrack) {}
    bool Read(uint32_t track, uint32_t sector, uint8_t* data) override { return inner.Read(track, sector, data); }
    bool Write(uint32_t track, uint32_t sector, const uint8_t* data) override {
        writes.emplace_back(track, sector);
        return !refuseWrites && inner.Write(track, sector, data);
    }
    bool Commit() override { return true; }
    disks::MemoryStore inner;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    bool refuseWrites = false;
};

struct TestDisk {
    explicit TestDisk(const char* definition, std::vector<uint8_t> bytes = {}) {
        format = disks::ParseDiskDefinitions(definition).at(0);
        Mount(std::move(bytes));
    }
    void Mount(std::vector<uint8_t> bytes) {
        auto owned = std::make_unique<LoggingStore>(std::move(bytes), format);
        store = owned.get();
        std::string error;
        disk = disks::Disk::Mount(format, std::move(owned), false, &error);
        ASSERT_TRUE(disk) << error;
    }
    // Mounts the image as it now is, as a new start would.
    void Remount() { Mount(store->inner.Bytes()); }
    std::vector<uint8_t> Bytes() const { return store->inner.Bytes(); }

    disks::DiskFormat format;
    LoggingStore* store = nullptr;
    std::unique_ptr<disks::Disk> disk;
};

disks::FileName Name(const char* text, uint8_t user = 0) {
    disks::FileName name;
    EXPECT_TRUE(disks::MakeFileName(user, text, &name)) << text;
    return name;
}

std::string Pattern(size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * seed + i / 251) & 0xFF);
    return bytes;
}

std::string ReadAll(disks::Disk& disk, const disks::FileName& name) {
    std::string bytes(70000, '\0');
    uint32_t done = 0;
    EXPECT_EQ(disk.Read(name, 0, reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), &done),
              disks::Status::Ok);
    bytes.resize(done);
    return bytes;
}

disks::Status WriteAt(disks::Disk& disk, const disks::FileName& name, uint64_t offset, const std::string& bytes,
                      uint32_t* done = nullptr) {
    uint32_t written = 0;
    disks::Status status =
        disk.Write(name, offset, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), &written, 0);
    if (done) *done = written;
    return status;
}

}  // namespace

TEST(FileSystem, FilesReadBackAcrossEntriesAndAfterAMount) {
    const struct {
        const char* definition;
        size_t size;
        uint32_t chunk;
        const char* why;
    } cases[] = {
        {kTiny, 15000, 1000, "one-byte block numbers: the second entry starts at 16 KiB; writes of odd sizes"},
        {kWide, 600000, 4096, "two-byte block numbers, two logical extents to an entry: three entries"},
        {kWide, 70000, 128, "record by record, as the BDOS writes"},
    };
    for (const auto& c : cases) {
        TestDisk t(c.definition);
        disks::FileName name = Name("DATA.BIN");
        ASSERT_EQ(t.disk->Create(name, 0, 0), disks::Status::Ok);
        std::string data = Pattern(c.size);
        for (size_t at = 0; at < data.size(); at += c.chunk) {
            uint32_t done = 0;
            ASSERT_EQ(WriteAt(*t.disk, name, at, data.substr(at, c.chunk), &done), disks::Status::Ok) << c.why;
        }
        disks::FileInfo info;
        ASSERT_TRUE(t.disk->Find(name, &info));
        EXPECT_EQ(info.bytes, c.size) << c.why;
        EXPECT_EQ(info.records, (c.size + 127) / 128) << c.why;
        t.Remount();
        EXPECT_EQ(t.disk->Problem(), "") << c.why;
        std::string back(c.size, '\0');
        uint32_t done = 0;
        ASSERT_EQ(t.disk->Read(name, 0, reinterpret_cast<uint8_t*>(back.data()), uint32_t(c.size), &done),
                  disks::Status::Ok);
        EXPECT_EQ(done, c.size) << c.why;
        EXPECT_TRUE(back == data) << c.why;
    }
}

// Bytes behind the data in a record past the old end are 1Ah (CP/M's end
// of text); the gap a write past the end leaves reads as zeros; the last
// record's byte count (S1) follows the end a write leaves.
TEST(FileSystem, EndsHolesAndTheLastRecordsByteCount) {
    TestDisk t(kTiny);
    disks::FileName name = Name("TEXT.TXT");
    ASSERT_EQ(t.disk->Create(name, 0, 0), disks::Status::Ok);
    auto lastEntryS1 = [&] {
        for (uint32_t i = 0; i < t.disk->DirectoryEntries(); ++i) {
            const uint8_t* entry = t.disk->DirectoryRecord(i / 4) + i % 4 * 32;
            if (entry[0] == 0 && std::memcmp(entry + 1, "TEXT    TXT", 11) == 0) return int(entry[13]);
        }
        return -1;
    };
    ASSERT_EQ(WriteAt(*t.disk, name, 0, "ABC"), disks::Status::Ok);
    EXPECT_EQ(lastEntryS1(), 3);
    uint8_t record[128];
    uint32_t done = 0;
    t.disk->Read(name, 0, record, 128, &done);
    EXPECT_EQ(done, 3u) << "the size is the byte count";
    std::vector<uint8_t> stored = t.Bytes();
    std::string withEnd = "ABC" + std::string(125, '\x1A');
    EXPECT_NE(std::search(stored.begin(), stored.end(), withEnd.begin(), withEnd.end()), stored.end())
        << "the record holds 1Ah behind the data, for CP/M's readers of text";
    // Past the end: the stored record, read after the end moves on.
    ASSERT_EQ(WriteAt(*t.disk, name, 5000, "Z"), disks::Status::Ok);
    EXPECT_EQ(lastEntryS1(), 5001 % 128);
    std::string all = ReadAll(*t.disk, name);
    ASSERT_EQ(all.size(), 5001u);
    EXPECT_EQ(all.substr(0, 3), "ABC");
    EXPECT_EQ(all.substr(3, 4997), std::string(4997, '\0')) << "the gap reads as zeros, the old end's 1Ah too";
    EXPECT_EQ(all[5000], 'Z');
    disks::FileInfo info;
    ASSERT_TRUE(t.disk->Find(name, &info));
    EXPECT_EQ(info.blocks, 2u) << "the blocks between hold nothing";
    // A whole record at the end: no byte count.
    ASSERT_EQ(WriteAt(*t.disk, name, 5120, std::string(128, 'R')), disks::Status::Ok);
    EXPECT_EQ(lastEntryS1(), 0);
    EXPECT_EQ(ReadAll(*t.disk, name).size(), 5248u);
    t.Remount();
    EXPECT_EQ(t.disk->Problem(), "");
}

// DosNewSize's cut: blocks and entries past the new end go, the last
// record's byte count follows; a larger size adds zeros.
TEST(FileSystem, TruncationCutsAcrossEntriesAndExtendsWithZeros) {
    TestDisk t(kTiny);
    disks::FileName name = Name("CUT.DAT");
    ASSERT_EQ(t.disk->Create(name, 0, 0), disks::Status::Ok);
    std::string data = Pattern(14000);  // one entry holds 16 KiB: use a smaller one
    ASSERT_EQ(WriteAt(*t.disk, name, 0, data), disks::Status::Ok);
    uint32_t freeBefore = t.disk->FreeBlocks();
    const struct {
        uint64_t size;
        uint32_t blocks;
    } cuts[] = {{9000, 9}, {1024, 1}, {1000, 1}, {0, 0}};
    for (const auto& c : cuts) {
        ASSERT_EQ(t.disk->Truncate(name, c.size, 0), disks::Status::Ok) << c.size;
        disks::FileInfo info;
        ASSERT_TRUE(t.disk->Find(name, &info));
        EXPECT_EQ(info.bytes, c.size);
        EXPECT_EQ(info.blocks, c.blocks) << c.size;
        EXPECT_TRUE(ReadAll(*t.disk, name) == data.substr(0, c.size)) << c.size;
    }
    EXPECT_EQ(t.disk->FreeBlocks(), freeBefore + 14) << "every block back";
    ASSERT_EQ(t.disk->Truncate(name, 300, 0), disks::Status::Ok);
    EXPECT_EQ(ReadAll(*t.disk, name), std::string(300, '\0'));

    // Across entries (16 KiB each) on the wide layout's two-extent entries too.
    for (const char* definition : {kTiny, kWide}) {
        TestDisk d(definition);
        ASSERT_EQ(d.disk->Create(name, 0, 0), disks::Status::Ok);
        std::string big = Pattern(15500);
        if (definition == kWide) big = Pattern(100000);
        ASSERT_EQ(WriteAt(*d.disk, name, 0, big), disks::Status::Ok);
        uint64_t cut = big.size() / 3 + 5;
        ASSERT_EQ(d.disk->Truncate(name, cut, 0), disks::Status::Ok);
        d.Remount();
        EXPECT_EQ(d.disk->Problem(), "");
        EXPECT_TRUE(ReadAll(*d.disk, name) == big.substr(0, cut));
    }
}

TEST(FileSystem, AFullDiskAndAFullDirectoryStopWritesCleanly) {
    {
        TestDisk t(kTiny);  // 16 data blocks
        disks::FileName name = Name("BIG.DAT");
        ASSERT_EQ(t.disk->Create(name, 0, 0), disks::Status::Ok);
        uint32_t done = 0;
        std::string data = Pattern(20000);
        EXPECT_EQ(WriteAt(*t.disk, name, 0, data, &done), disks::Status::DiskFull);
        EXPECT_EQ(done, 16u * 1024) << "every block taken, the count of what was";
        EXPECT_EQ(t.disk->FreeBlocks(), 0u);
        t.Remount();
        EXPECT_EQ(t.disk->Problem(), "");
        EXPECT_TRUE(ReadAll(*t.disk, name) == data.substr(0, 16 * 1024));
        ASSERT_EQ(t.disk->Delete(name), disks::Status::Ok);
        EXPECT_EQ(t.disk->FreeBlocks(), 16u);
    }
    {
        TestDisk t(kTiny);  // 64 entries
        for (int i = 0; i < 63; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "F%02d", i);
            ASSERT_EQ(t.disk->Create(Name(text), 0, 0), disks::Status::Ok);
        }
        disks::FileName last = Name("LAST.DAT");
        ASSERT_EQ(t.disk->Create(last, 0, 0), disks::Status::Ok);
        EXPECT_EQ(t.disk->Create(Name("MORE.DAT"), 0, 0), disks::Status::DirectoryFull);
        // The file's first entry holds 16 KiB; the next record needs one more.
        uint32_t done = 0;
        EXPECT_EQ(WriteAt(*t.disk, last, 0, Pattern(16 * 1024 + 1), &done), disks::Status::DirectoryFull);
        EXPECT_EQ(done, 16u * 1024);
        t.Remount();
        EXPECT_EQ(t.disk->Problem(), "");
        EXPECT_EQ(ReadAll(*t.disk, last).size(), 16u * 1024);
    }
}

// The data of a new block reaches the image before the directory entry
// that names the block, so an interruption between the two leaves a
// directory that is still right.
TEST(FileSystem, DataReachesTheImageBeforeTheEntryThatNamesIt) {
    TestDisk t(kTiny);
    disks::FileName name = Name("ORDER.DAT");
    ASSERT_EQ(t.disk->Create(name, 0, 0), disks::Status::Ok);
    for (size_t size : {size_t(3000), size_t(128)}) {
        t.store->writes.clear();
        ASSERT_EQ(WriteAt(*t.disk, name, ReadAll(*t.disk, name).size(), Pattern(size)), disks::Status::Ok);
        // Track 2 sectors 0-7 and track 3 sectors 0-7: the directory's two blocks.
        auto isDirectory = [](const std::pair<uint32_t, uint32_t>& write) { return write.first < 4; };
        auto firstDirectory = std::find_if(t.store->writes.begin(), t.store->writes.end(), isDirectory);
        ASSERT_NE(firstDirectory, t.store->writes.end()) << "the entry changes with the size";
        EXPECT_TRUE(std::none_of(firstDirectory, t.store->writes.end(), [&](const auto& w) { return !isDirectory(w); }))
            << "no data written after the directory, size " << size;
    }
}

TEST(FileSystem, UserAreasAndAttributesKeepFilesApart) {
    TestDisk t(kWide);
    disks::FileName zero = Name("SAME.TXT", 0), seven = Name("SAME.TXT", 7);
    ASSERT_EQ(t.disk->Create(zero, 0, 0), disks::Status::Ok);
    ASSERT_EQ(t.disk->Create(seven, disks::kSystem, 0), disks::Status::Ok);
    ASSERT_EQ(WriteAt(*t.disk, zero, 0, "zero"), disks::Status::Ok);
    ASSERT_EQ(WriteAt(*t.disk, seven, 0, "seven"), disks::Status::Ok);
    EXPECT_EQ(ReadAll(*t.disk, zero), "zero");
    EXPECT_EQ(ReadAll(*t.disk, seven), "seven");
    ASSERT_EQ(t.disk->List(7).size(), 1u);
    EXPECT_EQ(t.disk->List(7)[0].attributes, disks::kSystem);
    EXPECT_TRUE(t.disk->List(3).empty());

    ASSERT_EQ(t.disk->Create(Name("OTHER.TXT", 7), 0, 0), disks::Status::Ok);
    EXPECT_EQ(t.disk->Rename(Name("OTHER.TXT", 7), seven), disks::Status::Exists);
    ASSERT_EQ(t.disk->Delete(zero), disks::Status::Ok);
    EXPECT_EQ(ReadAll(*t.disk, seven), "seven") << "user 7's file stays";

    ASSERT_EQ(t.disk->SetAttributes(seven, disks::kReadOnly | disks::kArchive), disks::Status::Ok);
    const struct {
        disks::Status status;
        const char* what;
    } refused[] = {
        {WriteAt(*t.disk, seven, 0, "x"), "write"},
        {t.disk->Delete(seven), "delete"},
        {t.disk->Create(seven, 0, 0), "create over it"},
    };
    for (const auto& r : refused) EXPECT_EQ(r.status, disks::Status::ReadOnlyFile) << r.what;
    t.Remount();
    disks::FileInfo info;
    ASSERT_TRUE(t.disk->Find(seven, &info));
    EXPECT_EQ(info.attributes, disks::kReadOnly | disks::kArchive);
    ASSERT_EQ(t.disk->Rename(seven, Name("NEW.TXT", 7)), disks::Status::Ok);
    ASSERT_TRUE(t.disk->Find(Name("NEW.TXT", 7), &info));
    EXPECT_EQ(info.attributes, disks::kReadOnly | disks::kArchive) << "a rename keeps the attributes";
}

// CP/M 3's date stamps: every fourth entry of a stamped directory holds the
// stamps of the three before it; they are never taken for a file, a new
// file gets its stamps, and they are read back.
TEST(FileSystem, DateStampsAreKeptAndRead) {
    std::vector<uint8_t> image(2 * 8 * 128, 0xE5);  // the boot tracks
    std::vector<uint8_t> directory(64 * 32, 0xE5);
    for (size_t entry = 3; entry < 64; entry += 4) {
        std::fill(directory.begin() + long(entry * 32), directory.begin() + long(entry * 32 + 32), 0);
        directory[entry * 32] = 0x21;
    }
    // The directory's records in the order the skew puts them.
    disks::DiskFormat format = disks::ParseDiskDefinitions(kTiny).at(0);
    image.resize(image.size() + 2 * 8 * 128, 0xE5);
    for (uint32_t record = 0; record < 16; ++record) {
        uint32_t track = 2 + record / 8, sector = format.skewTable[record % 8];
        std::memcpy(image.data() + (track * 8 + sector) * 128, directory.data() + record * 128, 128);
    }
    TestDisk t(kTiny, image);
    EXPECT_EQ(t.disk->Problem(), "");
    time_t when = 1700000000;  // November 2023
    for (int i = 0; i < 5; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "S%d", i);
        ASSERT_EQ(t.disk->Create(Name(text), 0, when), disks::Status::Ok);
    }
    for (uint32_t entry = 3; entry < 64; entry += 4) EXPECT_EQ(t.disk->DirectoryRecord(entry / 4)[96], 0x21);
    t.Remount();
    disks::FileInfo info;
    ASSERT_TRUE(t.disk->Find(Name("S4"), &info));
    disks::Stamp expected = disks::StampOf(when);
    EXPECT_EQ(info.updated.days, expected.days);
    EXPECT_EQ(info.updated.hour, expected.hour);
    EXPECT_EQ(info.updated.minute, expected.minute);
    EXPECT_EQ(disks::TimeOf(info.updated), when - when % 60);
}

// A directory that breaks the rules mounts read-only and names the fault;
// nothing is then written, so nothing gets worse, and files still read.
TEST(FileSystem, BrokenDirectoriesMountReadOnly) {
    TestDisk good(kTiny);
    for (const char* text : {"A.DAT", "B.DAT"}) {
        ASSERT_EQ(good.disk->Create(Name(text), 0, 0), disks::Status::Ok);
        ASSERT_EQ(WriteAt(*good.disk, Name(text), 0, Pattern(2000)), disks::Status::Ok);
    }
    const std::vector<uint8_t> clean = good.Bytes();
    disks::DiskFormat format = good.format;
    // Entry i of the directory in the image (entries 0 and 1: A.DAT, B.DAT).
    auto entryAt = [&](std::vector<uint8_t>& bytes, uint32_t entry) {
        uint32_t record = entry / 4, track = 2 + record / 8, sector = format.skewTable[record % 8];
        return bytes.data() + (track * 8 + sector) * 128 + entry % 4 * 32;
    };
    const struct {
        void (*corrupt)(uint8_t* a, uint8_t* b, uint8_t* free);
        const char* named;
    } cases[] = {
        {[](uint8_t*, uint8_t* b, uint8_t*) { b[16] = 2; }, "geh\x94rt zu A.DAT und zu B.DAT"},
        {[](uint8_t* a, uint8_t*, uint8_t*) { a[17] = 200; }, "Block 200 au\xE1" "erhalb"},
        {[](uint8_t* a, uint8_t*, uint8_t*) { a[17] = 1; }, "Block 1 im Verzeichnis"},
        {[](uint8_t* a, uint8_t*, uint8_t*) { a[17] = a[16]; }, "A.DAT nennt Block 2 zweimal"},
        {[](uint8_t* a, uint8_t*, uint8_t*) { a[12] = 40; }, "A.DAT hat einen Extent au\xE1" "erhalb"},
        {[](uint8_t* a, uint8_t*, uint8_t*) { a[15] = 200; }, "mehr als 128"},
        {[](uint8_t* a, uint8_t*, uint8_t* f) { std::memcpy(f, a, 16); std::memset(f + 16, 0, 16); },
         "A.DAT hat einen Extent zweimal"},
        {[](uint8_t*, uint8_t*, uint8_t* f) { f[0] = 0x50; }, "Benutzernummer 50h"},
        // A name of no text (an escape sequence, NULs) is named by its entry.
        {[](uint8_t* a, uint8_t*, uint8_t* f) {
             std::memset(f, 0, 32);
             std::memcpy(f + 1, "\x1B]0;X\a", 6);
             f[16] = a[16];
         },
         "geh\x94rt zu A.DAT und zu Eintrag 2"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = clean;
        c.corrupt(entryAt(bytes, 0), entryAt(bytes, 1), entryAt(bytes, 2));
        TestDisk t(kTiny, bytes);
        EXPECT_TRUE(t.disk->ReadOnly()) << c.named;
        EXPECT_NE(t.disk->Problem().find(c.named), std::string::npos) << t.disk->Problem();
        EXPECT_EQ(t.disk->Problem().find_first_of("\x1B\a", 0), std::string::npos) << c.named;
        uint32_t done;
        uint8_t data[16] = {};
        EXPECT_EQ(t.disk->Create(Name("NEW.DAT"), 0, 0), disks::Status::ReadOnlyDisk);
        EXPECT_EQ(t.disk->Write(Name("B.DAT"), 0, data, sizeof data, &done, 0), disks::Status::ReadOnlyDisk);
        EXPECT_EQ(t.disk->Delete(Name("B.DAT")), disks::Status::ReadOnlyDisk);
        EXPECT_EQ(t.disk->Rename(Name("B.DAT"), Name("C.DAT")), disks::Status::ReadOnlyDisk);
        EXPECT_EQ(t.disk->SetAttributes(Name("B.DAT"), disks::kReadOnly), disks::Status::ReadOnlyDisk);
        EXPECT_TRUE(t.store->writes.empty()) << c.named;
        EXPECT_FALSE(ReadAll(*t.disk, Name("B.DAT")).empty()) << "still read: " << c.named;
    }
}

TEST(FileSystem, NamesFollowCpmsRules) {
    const struct {
        const char* text;
        bool valid;
        const char* shown;
    } cases[] = {
        {"hello.txt", true, "HELLO.TXT"}, {"README", true, "README"},      {"A-B$_!.C#", true, "A-B$_!.C#"},
        {"TOOLONGNM.TXT", false, ""},     {"NAME.TEXT", false, ""},        {".TXT", false, ""},
        {"A B.TXT", false, ""},           {"A,B.TXT", false, ""},          {"A*.TXT", false, ""},
        {"A.B.C", false, ""},             {"M\x81LL.TXT", false, ""},
    };
    for (const auto& c : cases) {
        disks::FileName name;
        EXPECT_EQ(disks::MakeFileName(0, c.text, &name), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(disks::ShowFileName(name), c.shown);
        }
    }
    disks::FileName name;
    EXPECT_FALSE(disks::MakeFileName(16, "A.TXT", &name)) << "user areas end at 15";
}
