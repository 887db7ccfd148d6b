// The CP/M file system on disk images: a disk definition (the cpmtools
// format of /etc/cpmtools/diskdefs), the container's sectors (libdsk), and
// the 2.2 directory with its extents, allocation and user areas on top.
//
// A Disk is mounted from a format and a SectorStore. It keeps the directory
// in memory and writes every change through to the store at once, data
// blocks before the directory entry that points at them. A directory that
// breaks the rules (a block twice, a block out of range, extents out of
// range) mounts read-only with a text that names the fault. Files are
// named by user area and the 11 bytes of the CP/M name. A file's size is
// its records; where its last entry's S1 byte holds the byte count of its
// last record (CP/M 3 and cpmtools keep it there), that record ends there.
//
// Use:
//   disks::DiskFormat format;
//   disks::FindDiskFormat("/etc/cpmtools/diskdefs", "kpii", &format, &error);
//   std::unique_ptr<disks::SectorStore> store = disks::OpenImage(path, format, wantWrite, &opened);
//   std::unique_ptr<disks::Disk> disk = disks::Disk::Mount(format, std::move(store), readOnly);
//   disks::FileName name;  disks::MakeFileName(0, "HELLO.TXT", &name);
//   disk->Write(name, 0, bytes, count, &done);
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace disks {

// --------------------------------------------------------------- formats ---

// One disk definition, with the cpmtools keywords' meaning.
struct DiskFormat {
    std::string name;
    uint32_t sectorLength = 128;     // seclen
    uint32_t tracks = 0;             // tracks (all sides)
    uint32_t sectorsPerTrack = 0;    // sectrk
    uint32_t blockSize = 1024;       // blocksize
    uint32_t maxDirectory = 0;       // maxdir: directory entries
    uint32_t directoryBlocks = 0;    // dirblks; 0: as many as maxdir needs
    uint32_t bootTracks = 0;         // boottrk
    uint64_t offset = 0;             // offset: bytes before track 0
    uint32_t logicalExtents = 0;     // logicalextents; 0: from the block pointers
    std::vector<uint32_t> skewTable; // logical sector -> physical (0-based), from skew or skewtab
    std::string os = "2.2";          // 2.2, 3, p2dos, zsys, isx
    std::string libdskFormat;        // libdsk:format, a libdsk standard geometry
    std::string sides;               // sides: alt, outout, outback (empty: one side per track)
};

// The definitions in a diskdefs text; definitions with a missing or
// impossible value are left out.
std::vector<DiskFormat> ParseDiskDefinitions(std::string_view text);
// The named definition from the file at path. False with a German text in
// *error when the file cannot be read or has no such name.
bool FindDiskFormat(const std::string& path, const std::string& name, DiskFormat* format, std::string* error);

// What CP/M sees of a format: the disk parameter block's values and the
// block layout behind them.
struct Geometry {
    uint32_t recordsPerSector = 1;   // seclen / 128
    uint32_t recordsPerTrack = 0;    // SPT
    uint32_t recordsPerBlock = 8;
    uint8_t blockShift = 3, blockMask = 7, extentMask = 0;
    uint32_t blocks = 0;             // DSM + 1
    uint32_t directoryEntries = 0;   // DRM + 1
    uint32_t directoryBlocks = 0;    // from block 0 on
    bool wideBlockNumbers = false;   // 16-bit block numbers, 8 to an entry (else 8-bit, 16)
    uint32_t recordsPerEntry = 0;    // records one directory entry can hold
    uint32_t dataSectors = 0;        // sectors from the first data track to the end of the disk
};
// False with a German text for a format CP/M cannot use.
bool GeometryOf(const DiskFormat& format, Geometry* geometry, std::string* error);

// ------------------------------------------------------------- sectors ---

// The sectors of an image by track (0 = the first track of the image, boot
// tracks included) and physical sector index (0-based, skew applied).
class SectorStore {
public:
    virtual ~SectorStore() = default;
    virtual bool Read(uint32_t track, uint32_t sector, uint8_t* data) = 0;
    virtual bool Write(uint32_t track, uint32_t sector, const uint8_t* data) = 0;
    // Every write so far reaches the image file. False when it could not.
    virtual bool Commit() = 0;
};

// A raw image in memory (track after track, sector after sector), for
// tests and fuzzing. Sectors past the end of bytes read as E5h; writes
// past the end grow it.
class MemoryStore : public SectorStore {
public:
    MemoryStore(std::vector<uint8_t> bytes, uint32_t sectorLength, uint32_t sectorsPerTrack);
    bool Read(uint32_t track, uint32_t sector, uint8_t* data) override;
    bool Write(uint32_t track, uint32_t sector, const uint8_t* data) override;
    bool Commit() override { return true; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t sectorLength_, sectorsPerTrack_;
};

// An image file opened through libdsk.
struct OpenedImage {
    std::unique_ptr<SectorStore> store;
    bool writable = false;       // writes allowed (else mounted read-only)
    std::string readOnlyReason;  // German, when writing was wanted but cannot be
    std::string error;           // German, when the image cannot be used at all
};
// Opens the image at path for format, checks the container's geometry (or
// a raw image's size) against it and takes an advisory lock (F_OFD_SETLK;
// a write lock when writable, else a read lock). Containers libdsk writes
// in place (raw images, MYZ80, SIMH, YAZE) are written sector by sector;
// CPCEMU DSK, EDSK and ImageDisk files are written through a copy beside
// the image that replaces it (rename) after every change; TeleDisk and
// compressed images are only read.
OpenedImage OpenImage(const std::string& path, const DiskFormat& format, bool wantWrite);
// Removes the copies of changes not yet committed, with async-signal-safe
// calls only: for the handlers of signals that end the process. Each image
// keeps its last committed state.
void RemoveUnfinishedCopies();

// ---------------------------------------------------------------- files ---

// A CP/M file's name: its user area (0-15) and the 8 + 3 bytes of the
// directory, upper case, blank-filled, bit 7 clear.
struct FileName {
    uint8_t user = 0;
    char name[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};
bool operator==(const FileName& a, const FileName& b);

// From the system's "NAME.TYP" (no drive, no wildcards): false for a name
// that is empty, too long, or holds a blank or a character CP/M names
// cannot (< > . , ; : = ? * [ ] | and control characters).
bool MakeFileName(uint8_t user, const char* text, FileName* name);
// "NAME.TYP" (or "NAME" without a type) from the 11 bytes.
std::string ShowFileName(const FileName& name);

// Attribute bits of a file (bit 7 of the type's three bytes).
constexpr uint8_t kReadOnly = 0x01, kSystem = 0x02, kArchive = 0x04;

// A CP/M 3 date stamp: days since 31 December 1977 (1 = 1 January 1978),
// hour and minute; days 0 when there is none.
struct Stamp {
    uint16_t days = 0;
    uint8_t hour = 0, minute = 0;
};
Stamp StampOf(time_t time);
time_t TimeOf(const Stamp& stamp);  // local time

struct FileInfo {
    FileName name;
    uint32_t records = 0;    // the highest record written + 1
    uint64_t bytes = 0;      // the size: records * 128, less what the last record's byte count leaves out
    uint32_t blocks = 0;     // blocks allocated
    uint8_t attributes = 0;  // kReadOnly, kSystem, kArchive
    Stamp updated;           // from the directory's date stamps, when it has them
};

enum class Status : uint8_t {
    Ok,
    NotFound,
    Exists,
    ReadOnlyFile,
    ReadOnlyDisk,
    DiskFull,       // no free block
    DirectoryFull,  // no free directory entry
    TooLarge,       // past the 8 MiB a CP/M 2.2 file can have
    IoError,
};

class Disk {
public:
    // Reads the directory and checks it. readOnly mounts read-only; a
    // directory that breaks the rules does too, with Problem() naming the
    // fault. Null when the directory cannot be read.
    static std::unique_ptr<Disk> Mount(const DiskFormat& format, std::unique_ptr<SectorStore> store, bool readOnly,
                                       std::string* error);
    ~Disk();

    bool ReadOnly() const { return readOnly_; }
    // From now on only read (after a write that could not be committed).
    void SetReadOnly(const std::string& why) {
        readOnly_ = true;
        if (problem_.empty()) problem_ = why;
    }
    const std::string& Problem() const { return problem_; }
    const Geometry& Layout() const { return geometry_; }

    // The files of a user area (one entry per file) in directory order.
    std::vector<FileInfo> List(uint8_t user) const;
    bool Find(const FileName& name, FileInfo* info) const;

    // A new empty file; an existing one is emptied (its blocks freed).
    Status Create(const FileName& name, uint8_t attributes, time_t now);
    Status Read(const FileName& name, uint64_t offset, uint8_t* data, uint32_t count, uint32_t* done);
    // Records past the old end that the write reaches only in part are
    // filled with 1Ah (CP/M's end of text) behind the data; new blocks are
    // zero elsewhere. A write past the old end sets the last record's byte
    // count (0 for a whole record). The count taken comes back in *done
    // also on failure.
    // evenReadOnly writes a read-only file (through the handle that made it).
    Status Write(const FileName& name, uint64_t offset, const uint8_t* data, uint32_t count, uint32_t* done,
                 time_t now, bool evenReadOnly = false);
    // Cuts the file to size bytes (its blocks past it freed, the last
    // record's byte count set), or extends it with zeros.
    Status Truncate(const FileName& name, uint64_t size, time_t now, bool evenReadOnly = false);
    Status Delete(const FileName& name);
    // The target must not exist (Exists).
    Status Rename(const FileName& from, const FileName& to);
    Status SetAttributes(const FileName& name, uint8_t attributes);
    // Sets the update stamp where the directory keeps stamps (else nothing).
    Status SetUpdated(const FileName& name, time_t time);
    // Makes every change so far reach the image.
    bool Commit();

    // ------------------------------------------------ what CP/M sees ---
    // The 15-byte disk parameter block; DSM is held to maxBlocks - 1.
    void DiskParameters(uint8_t* dpb, uint32_t maxBlocks) const;
    // Bit 7 of byte 0 = block 0; set = in use. bytes * 8 blocks at most.
    void AllocationVector(uint8_t* vector, size_t bytes) const;
    uint32_t FreeBlocks() const;
    uint32_t DirectoryEntries() const { return geometry_.directoryEntries; }
    // Entry index (32 bytes); the 128-byte record holding entry index is
    // at DirectoryRecord(index / 4).
    const uint8_t* DirectoryRecord(uint32_t record) const { return directory_.data() + record * 128; }

private:
    Disk() = default;
    uint8_t* Entry(uint32_t index) { return directory_.data() + index * 32; }
    const uint8_t* Entry(uint32_t index) const { return directory_.data() + index * 32; }
    // Block pointers in an entry: 16 of one byte, or 8 of two on large disks.
    uint32_t PointerSlots() const { return geometry_.wideBlockNumbers ? 8 : 16; }
    uint32_t Pointer(const uint8_t* entry, uint32_t slot) const;
    // The data blocks an entry points to are free again (its pointers stay).
    void FreeBlocksOf(uint32_t index);
    void SetPointer(uint8_t* entry, uint32_t slot, uint32_t block);
    uint32_t RecordsIn(const uint8_t* entry) const;
    uint32_t DirectoryExtent(const uint8_t* entry) const;
    // The entries of a file by directory extent (sorted); empty when none.
    const std::vector<uint32_t>& EntriesOf(const FileName& name) const;
    uint32_t RecordsOf(const std::vector<uint32_t>& entries) const;
    // The size in bytes and the entry holding the last record (or none).
    uint64_t BytesOf(const std::vector<uint32_t>& entries, uint32_t* last = nullptr) const;
    // The block holding record (0 when none) and where its entry is.
    uint32_t BlockOf(const std::vector<uint32_t>& entries, uint32_t record, uint32_t* entry) const;
    // Records of the data area (record 0 = the first of block 0).
    bool Transfer(uint32_t record, uint32_t count, uint8_t* data, bool write);
    uint32_t FreeEntry() const;
    uint32_t FreeBlock(uint32_t after) const;
    void Check();
    void NoteChanged(uint32_t entry) { changed_.push_back(entry / 4); }
    bool WriteChangedDirectory();
    void StampEntry(uint32_t entry, bool created, time_t now);
    Status Refuse(const FileName& name, std::vector<uint32_t>* entries);

    DiskFormat format_;
    Geometry geometry_;
    std::unique_ptr<SectorStore> store_;
    std::vector<uint8_t> directory_;  // every entry, 32 bytes each
    std::vector<bool> used_;          // block in use
    bool readOnly_ = false;
    std::string problem_;
    std::vector<uint32_t> changed_;   // directory records to write
    mutable std::vector<std::pair<std::string, std::vector<uint32_t>>> index_;
    mutable bool indexStale_ = true;
};

}  // namespace disks
