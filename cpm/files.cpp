// BDOS file functions on FCBs: open, close, make, sequential and random
// read and write, set DMA, set attributes, set random record; the host-side
// list of the program's open files.
//
// An FCB's handle bytes are the program's to overwrite. Before any host call
// on them the handle is looked up in openFiles, so an FCB that was never
// opened (or whose handle was changed) can reach only the program's own
// files, never a standard handle or a file of another part of the system.
#include <cstring>
#include <new>

#include "cpm/cpm.h"
#include "cpm/services.h"

uint16_t dmaAddress = kDefaultDma;
OpenFile* openFiles = nullptr;

namespace {

constexpr unsigned kRecordSize = 128;
constexpr uint32_t kExtentSize = 16384;
constexpr uint8_t kFullExtent = 0x80;
constexpr uint8_t kFiller = 0x1A;

// Read-write, others denied, not inherited by child programs.
constexpr uint16_t kOpenMode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT;
// For a file the host refuses to open for writing (read-only): as in CP/M,
// it opens and reads, and only its writes fail.
constexpr uint16_t kReadOnlyOpenMode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT;

uint16_t FcbWord(uint16_t fcb, unsigned offset) {
    return uint16_t(ImageByte(fcb, offset) | ImageByte(fcb, offset + 1) << 8);
}

void StoreFcbWord(uint16_t fcb, unsigned offset, uint16_t value) {
    ImageByte(fcb, offset) = uint8_t(value);
    ImageByte(fcb, offset + 1) = uint8_t(value >> 8);
}

void StoreFilePosition(uint16_t fcb, uint32_t position) {
    StoreFcbWord(fcb, kFcbWork, uint16_t(position));
    StoreFcbWord(fcb, kFcbWork + 2, uint16_t(position >> 16));
}

// Bytes that would take a name out of its directory or drive, and '*',
// which an FCB holds as a plain character (only '?' matches) but the host
// would take as a wildcard: a delete of "*.TXT" would remove every .TXT file.
bool IsRefusedNameByte(uint8_t c) {
    return c < 0x20 || c == 0x7F || c == '.' || c == '/' || c == '\\' || c == ':' || c == '*';
}

// Appends one blank-filled field up to its first blank.
bool AppendNameField(uint16_t address, unsigned width, char** position) {
    for (unsigned i = 0; i < width; ++i) {
        uint8_t c = ImageByte(address, i) & 0x7F;
        if (c == ' ') break;
        if (IsRefusedNameByte(c)) return false;
        *(*position)++ = char(c);
    }
    return true;
}

// The record of the running program that owns the FCB's handle, or none.
OpenFile* FindOpenHandle(uint16_t fcb, OpenFile** previous = nullptr) {
    HFILE handle = FcbWord(fcb, kFcbHandle);
    OpenFile* before = nullptr;
    for (OpenFile* file = openFiles; file; before = file, file = file->next)
        if (file->handle == handle) {
            if (previous) *previous = before;
            return file;
        }
    return nullptr;
}

// FCB bytes 0-11 with bit 7 cleared; a drive byte of 0 stands for the
// current drive. The FCB itself keeps its 0, as CP/M leaves it: programs
// compare it with the drive byte of names they build (MBASIC's NAME refuses
// to rename when the two differ).
void BuildNameKey(uint16_t fcb, uint8_t* key) {
    for (unsigned i = 0; i < sizeof OpenFile::nameKey; ++i) key[i] = ImageByte(fcb, i) & 0x7F;
    if (key[kFcbDrive] == 0) {
        uint16_t drive = 0;
        uint32_t driveMap;
        DosQCurDisk(&drive, &driveMap);
        key[kFcbDrive] = uint8_t(drive);
    }
}

bool AddOpenFile(HFILE handle, uint16_t fcb) {
    OpenFile* file = new (std::nothrow) OpenFile;
    if (!file) return false;
    file->handle = handle;
    BuildNameKey(fcb, file->nameKey);
    file->next = openFiles;
    openFiles = file;
    return true;
}

// Moves the file position and notes it in the FCB's work area.
bool SeekTo(uint16_t fcb, HFILE handle, uint32_t position) {
    uint32_t reached;
    if (DosChgFilePtr(handle, int32_t(position), FILE_BEGIN, &reached) != NO_ERROR) return false;
    StoreFilePosition(fcb, reached);
    return true;
}

uint32_t SequentialPosition(uint16_t fcb) {
    return ImageByte(fcb, kFcbExtent) * kExtentSize + ImageByte(fcb, kFcbCurrentRecord) * kRecordSize;
}

uint32_t RandomPosition(uint16_t fcb) {
    uint32_t record = ImageByte(fcb, kFcbRandomRecord) | ImageByte(fcb, kFcbRandomRecord + 1) << 8 |
                      ImageByte(fcb, kFcbRandomRecord + 2) << 16;
    return record * kRecordSize;
}

// One record into the buffer at dmaAddress, a short one filled with 1Ah.
uint8_t ReadRecord(uint16_t fcb, HFILE handle, uint32_t position) {
    if (!SeekTo(fcb, handle, position)) return kBdosFailure;
    uint8_t record[kRecordSize];
    uint16_t count;
    if (DosRead(handle, record, kRecordSize, &count) != NO_ERROR) return kBdosFailure;
    if (count == 0) return kBdosEndOfFile;
    std::memset(record + count, kFiller, kRecordSize - count);
    CopyToImage(dmaAddress, record, kRecordSize);
    return kBdosOk;
}

// One record from the buffer at dmaAddress; the count written comes back.
bool WriteRecord(uint16_t fcb, HFILE handle, uint32_t position, uint16_t* written) {
    if (!SeekTo(fcb, handle, position)) return false;
    uint8_t record[kRecordSize];
    CopyFromImage(dmaAddress, record, kRecordSize);
    return DosWrite(handle, record, kRecordSize, written) == NO_ERROR;
}

// Bookkeeping after a sequential read or write: next record, and the end of
// file as far as the FCB knows it.
void AdvanceRecord(uint16_t fcb) {
    uint8_t& extent = ImageByte(fcb, kFcbExtent);
    uint8_t& record = ImageByte(fcb, kFcbCurrentRecord);
    uint8_t& lastExtent = ImageByte(fcb, kFcbLastExtent);
    uint8_t& lastRecords = ImageByte(fcb, kFcbLastRecords);
    uint8_t& recordCount = ImageByte(fcb, kFcbRecordCount);
    if (++record == kRecordSize) {
        record = 0;
        ++extent;
    }
    recordCount = kFullExtent;
    if (extent == lastExtent) {
        if (record > lastRecords) lastRecords = record;
        recordCount = lastRecords;
    } else if (extent > lastExtent) {
        lastExtent = extent;
        lastRecords = record;
        recordCount = record;
    }
}

// Last extent and its record count from the file size. A file beyond what
// the extent byte can describe (4,194,176 bytes) is shown at that limit;
// random access still reaches all of it.
void NoteFileEnd(uint16_t fcb, uint32_t size) {
    uint64_t v = uint64_t(size) + kRecordSize - 1;
    uint64_t lastExtent = v / kExtentSize;
    uint8_t lastRecords = uint8_t((v / kRecordSize) % kRecordSize);
    if (lastExtent > 0xFF) {
        lastExtent = 0xFF;
        lastRecords = kRecordSize - 1;
    }
    ImageByte(fcb, kFcbLastExtent) = uint8_t(lastExtent);
    ImageByte(fcb, kFcbLastRecords) = lastRecords;
    ImageByte(fcb, kFcbRecordCount) = lastExtent == 0 ? lastRecords : kFullExtent;
    ImageByte(fcb, kFcbExtent) = 0;
    ImageByte(fcb, kFcbCurrentRecord) = 0;
}

}  // namespace

// ------------------------------------------------------ shared operations ---

bool FcbToHostName(uint16_t address, char* hostName) {
    char* position = hostName;
    uint8_t drive = ImageByte(address, kFcbDrive);
    // Drive letters end at Z; a higher byte names no drive the host has.
    if (drive > 26) return false;
    if (drive != 0) {
        *position++ = char(drive + 0x40);
        *position++ = ':';
    }
    if ((ImageByte(address, kFcbName) & 0x7F) == ' ') return false;
    if (!AppendNameField(uint16_t(address + kFcbName), 8, &position)) return false;
    *position++ = '.';
    if (!AppendNameField(uint16_t(address + kFcbType), 3, &position)) return false;
    *position = 0;
    return true;
}

uint16_t HostAttributes(uint16_t fcb) {
    uint16_t attributes = FILE_NORMAL;
    if (ImageByte(fcb, kFcbType) & 0x80) attributes |= FILE_READONLY;
    if (ImageByte(fcb, kFcbType + 1) & 0x80) attributes |= FILE_HIDDEN;
    if (ImageByte(fcb, kFcbType + 2) & 0x80) attributes |= FILE_ARCHIVED;
    return attributes;
}

OpenFile* FindOpenFile(uint16_t fcb, OpenFile** previous) {
    uint8_t key[sizeof OpenFile::nameKey];
    BuildNameKey(fcb, key);
    OpenFile* before = nullptr;
    for (OpenFile* file = openFiles; file; before = file, file = file->next) {
        if (std::memcmp(file->nameKey, key, sizeof key) == 0) {
            if (previous) *previous = before;
            return file;
        }
    }
    return nullptr;
}

void ReleaseOpenFile(OpenFile* file, OpenFile* previous) {
    (previous ? previous->next : openFiles) = file->next;
    delete file;
}

void CloseOpenFiles() {
    while (OpenFile* file = openFiles) {
        DosClose(file->handle);
        ReleaseOpenFile(file, nullptr);
    }
}

// ---------------------------------------------------------- the functions ---

// 15: a name already open in this program shares its handle and record. A
// read-only file is opened for reading.
void OpenFileFunction() {
    uint16_t fcb = cpuRegisters.DE();
    HFILE handle;
    if (OpenFile* file = FindOpenFile(fcb)) {
        handle = file->handle;
    } else {
        char hostName[15];
        uint16_t action;
        if (!FcbToHostName(fcb, hostName)) return SetResultAL(kBdosFailure);
        constexpr uint16_t kOpenFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
        APIRET status = DosOpen(hostName, &handle, &action, 0, HostAttributes(fcb), kOpenFlags, kOpenMode);
        if (status == ERROR_ACCESS_DENIED)
            status = DosOpen(hostName, &handle, &action, 0, HostAttributes(fcb), kOpenFlags, kReadOnlyOpenMode);
        if (status != NO_ERROR) return SetResultAL(kBdosFailure);
        StoreFcbWord(fcb, kFcbWork, action);
        if (!AddOpenFile(handle, fcb)) {
            DosClose(handle);
            return SetResultAL(kBdosFailure);
        }
    }
    StoreFcbWord(fcb, kFcbHandle, handle);
    uint32_t size = 0;
    if (DosChgFilePtr(handle, 0, FILE_END, &size) == NO_ERROR) StoreFilePosition(fcb, size);
    NoteFileEnd(fcb, size);
    uint32_t start;
    DosChgFilePtr(handle, 0, FILE_BEGIN, &start);
    SetResultAL(kBdosOk);
}

// 16: closes the host file behind the FCB's handle and releases its record,
// which every FCB sharing that handle loses with it.
void CloseFileFunction() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* previous;
    OpenFile* file = FindOpenHandle(fcb, &previous);
    if (!file || DosClose(file->handle) != NO_ERROR) return SetResultAL(kBdosFailure);
    ReleaseOpenFile(file, previous);
    SetResultAL(kBdosOk);
}

// 20: A = 01h at the end of the file, EX and CR unchanged then.
void ReadSequential() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FindOpenHandle(fcb);
    if (!file) return SetResultAL(kBdosFailure);
    uint8_t result = ReadRecord(fcb, file->handle, SequentialPosition(fcb));
    if (result == kBdosOk) AdvanceRecord(fcb);
    SetResultAL(result);
}

// 21: a record the host accepts only in part counts as written.
void WriteSequential() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FindOpenHandle(fcb);
    uint16_t written;
    if (!file || !WriteRecord(fcb, file->handle, SequentialPosition(fcb), &written))
        return SetResultAL(kBdosFailure);
    AdvanceRecord(fcb);
    SetResultAL(kBdosOk);
}

// 22: creates or truncates; refused for a name open in this program. RC is
// left as it was.
void MakeFile() {
    uint16_t fcb = cpuRegisters.DE();
    char hostName[15];
    HFILE handle;
    uint16_t action;
    if (FindOpenFile(fcb) || !FcbToHostName(fcb, hostName) ||
        DosOpen(hostName, &handle, &action, 0, HostAttributes(fcb),
                OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kOpenMode) != NO_ERROR)
        return SetResultAL(kBdosFailure);
    StoreFcbWord(fcb, kFcbHandle, handle);
    StoreFcbWord(fcb, kFcbWork, action);
    ImageByte(fcb, kFcbCurrentRecord) = 0;
    ImageByte(fcb, kFcbLastRecords) = 0;
    ImageByte(fcb, kFcbExtent) = 0;
    ImageByte(fcb, kFcbLastExtent) = 0;
    if (!AddOpenFile(handle, fcb)) {
        DosClose(handle);
        return SetResultAL(kBdosFailure);
    }
    SetResultAL(kBdosOk);
}

void SetDmaAddress() { dmaAddress = cpuRegisters.DE(); }

// 30: read-only, hidden and archive follow T1', T2', T3'; every other
// attribute is cleared. The file need not be open.
void SetFileAttributes() {
    uint16_t fcb = cpuRegisters.DE();
    char hostName[15];
    bool done = FcbToHostName(fcb, hostName) && DosSetFileMode(hostName, HostAttributes(fcb)) == NO_ERROR;
    SetResultAHL(done ? kBdosOk : kBdosFailure);
}

// 33: EX, CR and RC stay, so sequential access goes on where it was.
void ReadRandom() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FindOpenHandle(fcb);
    SetResultAL(file ? ReadRecord(fcb, file->handle, RandomPosition(fcb)) : kBdosFailure);
}

// 34: a record written only in part is a failure.
void WriteRandom() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FindOpenHandle(fcb);
    uint16_t written;
    bool done = file && WriteRecord(fcb, file->handle, RandomPosition(fcb), &written) && written == kRecordSize;
    SetResultAL(done ? kBdosOk : kBdosFailure);
}

// 36: the random record of the sequential position.
void SetRandomRecord() {
    uint16_t fcb = cpuRegisters.DE();
    uint16_t record = uint16_t(ImageByte(fcb, kFcbExtent) * kRecordSize + ImageByte(fcb, kFcbCurrentRecord));
    StoreFcbWord(fcb, kFcbRandomRecord, record);
    ImageByte(fcb, kFcbRandomRecord + 2) = 0;
    SetResultAL(kBdosOk);
}
