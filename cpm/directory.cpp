// BDOS directory and disk functions: reset, select and report drives,
// search, delete, rename, file size, and the disk parameter block with the
// allocation vector computed from the real file system's figures.
#include <cstring>

#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/services.h"

namespace {

// The one directory search of the process (functions 17, 18 and 35): the
// host's standing search handle and the last entry it found.
FileFindBuf searchState;

// Allocation figures of the last successful query (zero before the first).
FsAllocate lastFigures;

constexpr uint8_t kDpbBlockShift = 2, kDpbBlockMask = 3;
constexpr unsigned kEntryAllocationMap = 16;
// The allocation vector has 1,968 bits and CP/M's largest block is 16 KiB:
// the largest disk the block can describe is 1,968 blocks of 16 KiB.
constexpr uint32_t kMaximumBlocks = kAllocationVectorBytes * 8, kMaximumBlockSize = 16384;
constexpr uint32_t kMaximumKiB = kMaximumBlocks * (kMaximumBlockSize / 1024);
// 8 MiB: 65,536 records, R2 = 1 and R0 = R1 = 0.
constexpr uint32_t kRecordLimit = 65536;

uint32_t RecordsOf(uint32_t size) { return size / 128 + (size % 128 != 0); }

// The found entry in CP/M directory form at dmaAddress: user 0, name and
// type upper-case and blank-filled with the attribute bits, EX and RC of the
// last extent (its module in S2), FFFFh for each block of that extent. Bytes 36 on stay.
void WriteDirectoryEntry(const FileFindBuf& found) {
    uint8_t entry[kFcbSize] = {};
    std::memset(entry + kFcbName, ' ', 11);
    const char* c = found.name;
    for (unsigned i = 0; *c && *c != '.'; ++c)
        if (i < 8) entry[kFcbName + i++] = uint8_t(ToUpper(*c));
    if (*c == '.') ++c;
    for (unsigned i = 0; *c && i < 3; ++c) entry[kFcbType + i++] = uint8_t(ToUpper(*c));
    if (found.attributes & FILE_READONLY) entry[kFcbType] |= 0x80;
    if (found.attributes & FILE_HIDDEN) entry[kFcbType + 1] |= 0x80;
    if (found.attributes & FILE_ARCHIVED) entry[kFcbType + 2] |= 0x80;

    // EX 0-31 and the module in S2, as CP/M keeps extents past 512 KiB; at
    // most the 8 MiB a CP/M file can have.
    uint32_t records = RecordsOf(found.fileSize);
    if (records > kRecordLimit) records = kRecordLimit;
    entry[kFcbExtent] = uint8_t(records / 128 % 32);
    entry[kFcbModule] = uint8_t(records / 128 / 32);
    entry[kFcbRecordCount] = uint8_t(records % 128);

    // Block geometry as it stands in memory: before any function 31 the
    // block is zero and every record counts as a block.
    uint8_t shift = memoryImage[kDiskParameterBlock + kDpbBlockShift];
    uint8_t mask = memoryImage[kDiskParameterBlock + kDpbBlockMask];
    uint32_t blocks = shift < 32 ? (records + mask) >> shift : 0;
    unsigned inLastExtent = blocks == 0 ? 0 : (blocks - 1) % 8 + 1;
    std::memset(entry + kEntryAllocationMap, 0xFF, 2 * inLastExtent);
    CopyToImage(dmaAddress, entry, kFcbSize);
}

// Starts the search for the FCB's name; question marks are wildcards.
bool StartSearch(uint16_t fcb, uint16_t attributes) {
    char pattern[15];
    if (!FcbToHostName(fcb, pattern)) return false;
    HDIR handle = HDIR_SYSTEM;
    uint16_t count = 1;
    return DosFindFirst(pattern, &handle, attributes, &searchState, sizeof searchState, &count) == NO_ERROR &&
           count == 1;
}

}  // namespace

void ResetDiskSystem() { dmaAddress = kDefaultDma; }

// E = 0 is A:. Holds until the program ends.
void SelectDisk() { SetByteResult(DosSelectDisk(uint16_t(cpuRegisters.E + 1)) == NO_ERROR ? kBdosOk : kBdosFailure); }

// Ordinary, read-only and hidden files; the entry is always the first of the
// record buffer (directory code 0).
void SearchForFirst() {
    if (SearchImageFirst()) return;
    if (!StartSearch(cpuRegisters.DE(), FILE_READONLY | FILE_HIDDEN)) return SetByteResult(kBdosFailure);
    WriteDirectoryEntry(searchState);
    SetByteResult(kBdosOk);
}

void SearchForNext() {
    if (SearchImageNext()) return;
    uint16_t count = 1;
    if (DosFindNext(HDIR_SYSTEM, &searchState, sizeof searchState, &count) != NO_ERROR || count != 1)
        return SetByteResult(kBdosFailure);
    WriteDirectoryEntry(searchState);
    SetByteResult(kBdosOk);
}

// Records of the first match as a 24-bit number, at most the 8 MiB a CP/M
// file can have; hidden files do not count. Shares the search with 17 and 18.
void ComputeFileSize() {
    uint16_t fcb = cpuRegisters.DE();
    // System files count on an image, as in CP/M.
    if (!StartSearch(fcb, FcbOnImage(fcb) ? FILE_HIDDEN : FILE_NORMAL)) return SetByteResult(kBdosFailure);
    uint32_t records = RecordsOf(searchState.fileSize);
    if (records > kRecordLimit) records = kRecordLimit;
    ImageByte(fcb, kFcbRandomRecord) = uint8_t(records);
    ImageByte(fcb, kFcbRandomRecord + 1) = uint8_t(records >> 8);
    ImageByte(fcb, kFcbRandomRecord + 2) = uint8_t(records >> 16);
    SetByteResult(kBdosOk);
}

// Question marks go to the host unchanged. As CP/M has no notion of an
// open file, the program's own files of the name are closed first (their
// FCBs then fail cleanly); a file another process holds is refused by the
// host.
void DeleteFile() {
    uint16_t fcb = cpuRegisters.DE();
    char hostName[15];
    if (!FcbToHostName(fcb, hostName)) return SetByteResult(kBdosFailure);
    CloseFilesNamed(fcb);
    SetByteResult(DosDelete(hostName) == NO_ERROR ? kBdosOk : kBdosFailure);
}

// Old name in bytes 0-11, new name in bytes 17-27. The program's own files
// of the old name are closed first. The drive byte of the new name (16) is
// ignored, as in CP/M: the file stays on the old name's drive. The host
// refuses a new name that exists; a directory is no file and is not renamed.
void RenameFile() {
    uint16_t fcb = cpuRegisters.DE();
    char oldName[15], newName[15];
    uint8_t drive = ImageByte(fcb, kFcbDrive);
    bool named = FcbToHostName(fcb, oldName) && NamesAFile(oldName) &&
                 FcbNameToHostName(drive, uint16_t(fcb + 16), newName);
    if (!named) return SetByteResult(kBdosFailure);
    CloseFilesNamed(fcb);
    SetByteResult(DosMove(oldName, newName) == NO_ERROR ? kBdosOk : kBdosFailure);
}

void ReturnLoginVector() {
    uint16_t drive;
    uint32_t driveMap = 0;
    DosQCurDisk(&drive, &driveMap);
    SetWordResult(uint16_t(driveMap));
}

void ReturnCurrentDisk() {
    uint16_t drive = 1;
    uint32_t driveMap;
    DosQCurDisk(&drive, &driveMap);
    SetWordResult(uint16_t(drive - 1));
}

// The vector holds what function 31 last wrote (an image drive's is
// written afresh).
void GetAllocationVector() {
    if (!FillImageVector()) SetWordResult(kAllocationVector);
}

// Only image drives are ever read-only.
void GetReadOnlyVector() { SetWordResult(uint16_t(HostQReadOnlyDrives())); }

void GetDiskParameters() {
    if (FillImageParameters()) return;
    FsAllocate figures;
    if (DosQFSInfo(0, 1, &figures, sizeof figures) == NO_ERROR) lastFigures = figures;
    FillDiskParameters(lastFigures);
    SetWordResult(kDiskParameterBlock);
}

// Blocks of 1 KiB up to 256 of them, then larger blocks until at most 1,968
// remain; each doubling of the block doubles the directory, and beyond 2 KiB
// blocks also the extent mask. A larger disk is shown as the largest one
// 16 KiB blocks describe, its free space at most that. The check size is 0,
// a fixed disk's: no directory entries are checked for a changed disk (with
// 511, STAT counted 2,044 checked entries of a 1,024-entry directory).
void FillDiskParameters(const FsAllocate& figures) {
    uint16_t sectorsPerTrack = 80, directoryMax = 63, checkSize = 0, offset = 1;
    uint8_t blockShift = 3, blockMask = 7, extentMask = 0;
    uint64_t unitBytes = uint64_t(figures.sectorsPerUnit) * figures.bytesPerSector;
    uint64_t total = unitBytes * figures.units / 1024;
    uint32_t blocks = uint32_t(total < kMaximumKiB ? total : kMaximumKiB);
    uint32_t blockSize = 1024;
    auto halve = [&] {
        blocks /= 2;
        blockSize *= 2;
        directoryMax = uint16_t(2 * directoryMax + 1);
        blockMask = uint8_t(2 * blockMask + 1);
        ++blockShift;
    };
    if (blocks > 256) halve();
    while (blocks > kMaximumBlocks) {
        extentMask = uint8_t(2 * extentMask + 1);
        halve();
    }
    uint64_t freeBlocks = unitBytes * figures.availableUnits / blockSize;
    uint32_t used = freeBlocks < blocks ? blocks - uint32_t(freeBlocks) : 0;

    uint8_t* dpb = memoryImage + kDiskParameterBlock;
    auto put16 = [](uint8_t* at, uint16_t value) {
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
    };
    put16(dpb + 0, sectorsPerTrack);
    dpb[2] = blockShift;
    dpb[3] = blockMask;
    dpb[4] = extentMask;
    put16(dpb + 5, uint16_t(blocks - 1));
    put16(dpb + 7, directoryMax);
    dpb[9] = 0xC0;
    dpb[10] = 0x00;
    put16(dpb + 11, checkSize);
    put16(dpb + 13, offset);

    uint8_t* vector = memoryImage + kAllocationVector;
    std::memset(vector, 0, kAllocationVectorBytes);
    for (uint32_t block = 0; block < used; ++block) vector[block / 8] |= uint8_t(0x80 >> (block % 8));
}
