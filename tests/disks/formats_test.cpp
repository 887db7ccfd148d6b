// The cpmtools disk definitions and the disk parameter block they give.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "disks/disks.h"

namespace {

// Parses the text and expects exactly one definition from it; with none, a default format comes
// back, so the calling test fails on its checks instead of throwing.
disks::DiskFormat Only(const std::string& text) {
    std::vector<disks::DiskFormat> formats = disks::ParseDiskDefinitions(text);
    EXPECT_EQ(formats.size(), 1u) << text;
    return formats.empty() ? disks::DiskFormat{} : formats.front();
}

}  // namespace

TEST(Formats, DefinitionsReadAsCpmtoolsReadsThem) {
    // skew 6 on 26 sectors: the table of the 8" IBM 3740 disk.
    disks::DiskFormat ibm = Only(
        "diskdef ibm-3740\n  seclen 128\n  tracks 77\n  sectrk 26\n  blocksize 1024\n  maxdir 64\n"
        "  skew 6\n  boottrk 2\n  os 2.2\nend\n");
    // Each step adds 6 modulo 26, and a sector already taken moves on to the next free one: after
    // 20 comes 26 mod 26 = 0, already taken, so 1.
    EXPECT_EQ(ibm.skewTable, (std::vector<uint32_t>{0, 6, 12, 18, 24, 4, 10, 16, 22, 2, 8, 14, 20,
                                                    1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9, 15, 21}));
    EXPECT_EQ(ibm.bootTracks, 2u);

    // Comments after values, keywords in any case, a skew table with
    // blanks, an offset in tracks, the libdsk geometry.
    disks::DiskFormat other = Only(
        "# a comment line\ndiskdef odd   #= after the name\n  SECLEN 256 # bytes\n  tracks 40\n  sectrk 4\n"
        "  blocksize 2048\n  maxdir 128\n  skewtab 0, 2,1 ,3\n  offset 2trk\n  OS 3\n  libdsk:format cpcdata\nend\n");
    EXPECT_EQ(other.name, "odd");
    EXPECT_EQ(other.sectorLength, 256u);
    EXPECT_EQ(other.skewTable, (std::vector<uint32_t>{0, 2, 1, 3}));
    // "2trk" counts whole tracks: 2 tracks × 4 sectors × 256 bytes = 2048 bytes.
    EXPECT_EQ(other.offset, 2u * 4 * 256);
    EXPECT_EQ(other.os, "3");
    EXPECT_EQ(other.libdskFormat, "cpcdata");

    // A bare number is bytes; a K or KB suffix multiplies by 1024 and M by 1024 × 1024.
    const struct {
        const char* offset;
        uint64_t bytes;
    } offsets[] = {{"128", 128}, {"256KB", 256 * 1024}, {"8M", 8 * 1024 * 1024}};
    for (const auto& c : offsets) {
        std::string text = std::string("diskdef x\n seclen 128\n tracks 10\n sectrk 8\n maxdir 16\n offset ") +
                           c.offset + "\nend\n";
        EXPECT_EQ(Only(text).offset, c.bytes) << c.offset;
    }

    // A definition that cannot be right is left out; the next one counts.
    std::vector<disks::DiskFormat> formats = disks::ParseDiskDefinitions(
        "diskdef nosectors\n seclen 128\n tracks 10\n maxdir 16\nend\n"
        "diskdef badskew\n seclen 128\n tracks 10\n sectrk 3\n maxdir 16\n skewtab 0,1,7\nend\n"
        "diskdef badoffset\n seclen 128\n tracks 10\n sectrk 3\n maxdir 16\n offset 3parsecs\nend\n"
        "diskdef good\n seclen 128\n tracks 10\n sectrk 3\n maxdir 16\nend\n");
    // The first three each have a flaw: no sectrk, a skew table naming sector 7 of 3, an offset
    // unit that is not known. Only the last definition remains.
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats.front().name, "good");
}

// The parameter block CP/M sees, byte for byte, for formats whose real
// BIOS tables are known.
TEST(Formats, ParameterBlocksOfKnownDisks) {
    // maxBlocks is passed to DiskParameters and caps the block count the block shows; dpb is the
    // expected 15 bytes: SPT, BSH, BLM, EXM, DSM, DRM, AL0, AL1, CKS and OFF, two-byte values low
    // byte first.
    const struct {
        const char* definition;
        uint32_t maxBlocks;
        std::vector<uint8_t> dpb;
        const char* why;
    } cases[] = {
        {"diskdef ibm-3740\n seclen 128\n tracks 77\n sectrk 26\n blocksize 1024\n maxdir 64\n skew 6\n boottrk 2\nend\n",
         2016,
         {0x1A, 0x00, 3, 7, 0, 0xF2, 0x00, 0x3F, 0x00, 0xC0, 0x00, 0x10, 0x00, 0x02, 0x00},
         "CP/M 2.2's own 8-inch disk: 243 blocks, two directory blocks"},
        {"diskdef kpii\n seclen 512\n tracks 40\n sectrk 10\n blocksize 1024\n maxdir 64\n dirblks 4\n boottrk 1\nend\n",
         2016,
         {0x28, 0x00, 3, 7, 0, 0xC2, 0x00, 0x3F, 0x00, 0xF0, 0x00, 0x10, 0x00, 0x01, 0x00},
         "Kaypro II: 512-byte sectors are 4 records each, four directory blocks"},
        {"diskdef 4mb-hd\n seclen 128\n tracks 1024\n sectrk 32\n blocksize 2048\n maxdir 256\nend\n",
         65536,
         {0x20, 0x00, 4, 15, 0, 0xFF, 0x07, 0xFF, 0x00, 0xF0, 0x00, 0x40, 0x00, 0x00, 0x00},
         "a hard disk of 2048 blocks: two-byte block numbers, EXM 0"},
        {"diskdef 4mb-hd\n seclen 128\n tracks 1024\n sectrk 32\n blocksize 2048\n maxdir 256\nend\n",
         2016,
         {0x20, 0x00, 4, 15, 0, 0xDF, 0x07, 0xFF, 0x00, 0xF0, 0x00, 0x40, 0x00, 0x00, 0x00},
         "the same shown with the 2016 blocks the vector at FE04h holds"},
        {"diskdef big\n seclen 512\n tracks 160\n sectrk 16\n blocksize 4096\n maxdir 128\n boottrk 0\nend\n",
         2016,
         {0x40, 0x00, 5, 31, 1, 0x3F, 0x01, 0x7F, 0x00, 0x80, 0x00, 0x20, 0x00, 0x00, 0x00},
         "4 KiB blocks with two-byte numbers: two logical extents to an entry"},
    };
    // Worked through the first case: SPT 26 = 1Ah; 75 data tracks × 26 records = 1950 records, / 8
    // per 1 KiB block = 243 blocks, so DSM F2h; DRM 63 = 3Fh; AL0 C0h marks two directory blocks;
    // CKS 64 / 4 = 10h; OFF 2.
    for (const auto& c : cases) {
        disks::DiskFormat format = Only(c.definition);
        disks::Geometry geometry;
        std::string error;
        ASSERT_TRUE(disks::GeometryOf(format, &geometry, &error)) << error;
        auto store = std::make_unique<disks::MemoryStore>(std::vector<uint8_t>{}, format.sectorLength,
                                                          format.sectorsPerTrack);
        // The image is empty here; the parameter block depends only on the format and maxBlocks.
        auto disk = disks::Disk::Mount(format, std::move(store), false, &error);
        ASSERT_TRUE(disk) << error;
        // 15 bytes, the size of a CP/M 2.2 disk parameter block.
        std::vector<uint8_t> dpb(15);
        // For 4mb-hd the disk holds 1024 × 32 × 128 / 2048 = 2048 blocks: DSM 7FFh with a cap of
        // 65536, but 7DFh (2015) with a cap of 2016.
        disk->DiskParameters(dpb.data(), c.maxBlocks);
        EXPECT_EQ(dpb, c.dpb) << c.why;
    }
}

// Each definition parses but gives no usable geometry; the last needs 512 × 32 = 16384 directory
// bytes on a disk of 10 × 8 × 128 = 10240 bytes.
TEST(Formats, ImpossibleGeometriesAreRefused) {
    const struct {
        const char* definition;
        const char* why;
    } cases[] = {
        {"diskdef a\n seclen 100\n tracks 40\n sectrk 10\n maxdir 64\nend\n", "a sector is no whole number of records"},
        {"diskdef a\n seclen 512\n tracks 40\n sectrk 10\n blocksize 3000\n maxdir 64\nend\n", "odd block size"},
        {"diskdef a\n seclen 512\n tracks 2\n sectrk 10\n maxdir 64\n boottrk 2\nend\n", "no data tracks"},
        {"diskdef a\n seclen 512\n tracks 40\n sectrk 10\n maxdir 63\nend\n", "entries in records of four"},
        {"diskdef a\n seclen 128\n tracks 10\n sectrk 8\n maxdir 512\nend\n", "a directory larger than the disk"},
    };
    for (const auto& c : cases) {
        disks::Geometry geometry;
        std::string error;
        EXPECT_FALSE(disks::GeometryOf(Only(c.definition), &geometry, &error)) << c.why;
        // A refusal always comes with a reason in error.
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

// Every definition cpmtools installs is read; those CP/M 2.2 can use give
// a geometry (some, CP/M-86 ones for instance, have directories too large).
TEST(Formats, TheInstalledDefinitionsAreRead) {
    // Read whole, so the same text can be both parsed and searched for declarations.
    std::ifstream in("/etc/cpmtools/diskdefs");
    if (!in) GTEST_SKIP() << "cpmtools is not installed (/etc/cpmtools/diskdefs)";
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    std::vector<disks::DiskFormat> formats = disks::ParseDiskDefinitions(all);
    size_t declared = 0;
    // Only "diskdef " at the start of a line counts as a declaration, so the words inside a
    // comment or after other text on a line are not counted; equal counts mean no installed
    // definition was dropped.
    for (size_t at = all.find("diskdef "); at != std::string::npos; at = all.find("diskdef ", at + 1))
        if (at == 0 || all[at - 1] == '\n') ++declared;
    EXPECT_EQ(formats.size(), declared);
    // These are looked up by name through the file's path, as a user naming a format would; each
    // must also yield a geometry.
    for (const char* name : {"ibm-3740", "kpii", "4mb-hd", "cpcdata", "pcw", "myz80", "8megAltairSIMH", "apple-do"}) {
        disks::DiskFormat format;
        disks::Geometry geometry;
        std::string error;
        ASSERT_TRUE(disks::FindDiskFormat("/etc/cpmtools/diskdefs", name, &format, &error)) << error;
        EXPECT_TRUE(disks::GeometryOf(format, &geometry, &error)) << name << ": " << error;
    }
}
