// BDOS file functions on FCBs: open, close, make, sequential and random
// read and write, set DMA, set attributes, set random record; the host-side
// list of the program's open files.
//
// An FCB's handle bytes are the program's to overwrite. Before any host call
// on them the handle is looked up in openFiles together with the FCB's name
// and drive; when they lead nowhere (an FCB that was closed, rebuilt or
// overrun), the file is found by the FCB's name, as CP/M, which keeps
// nothing there, goes on with it. So an FCB reaches only the file it names,
// never another file of the program, a standard handle or a file of another
// part of the system.
#include <cstring>
#include <new>

#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/services.h"

uint16_t dmaAddress = kDefaultDma;
OpenFile* openFiles = nullptr;

namespace {

constexpr unsigned kRecordSize = 128;
constexpr uint8_t kFullExtent = 0x80;
constexpr uint8_t kFiller = 0x1A;
// A module (S2) holds 32 extents (EX 0-31) of 128 records; 16 modules,
// 65,536 records or 8 MiB, are the most a CP/M 2.2 file can have.
constexpr unsigned kExtentsPerModule = 32;
constexpr uint32_t kRecordLimit = 65536;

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

void BuildNameKey(uint16_t fcb, uint8_t* key);

// The record of the running program that owns the FCB's handle and has the
// FCB's name and drive, or none. Handle numbers are reused as soon as a file
// is closed, so the number alone could lead a stale FCB into another file.
OpenFile* FindOpenHandle(uint16_t fcb, OpenFile** previous = nullptr) {
    HFILE handle = FcbWord(fcb, kFcbHandle);
    uint8_t key[sizeof OpenFile::nameKey];
    BuildNameKey(fcb, key);
    OpenFile* before = nullptr;
    for (OpenFile* file = openFiles; file; before = file, file = file->next)
        if (file->handle == handle && std::memcmp(file->nameKey, key, sizeof key) == 0) {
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

// size: the host file's size in bytes.
bool AddOpenFile(HFILE handle, uint16_t fcb, uint32_t size) {
    OpenFile* file = new (std::nothrow) OpenFile;
    if (!file) return false;
    file->handle = handle;
    file->size = size;
    BuildNameKey(fcb, file->nameKey);
    file->next = openFiles;
    openFiles = file;
    return true;
}

// The extent of the FCB: S2 counts modules of 32 extents (bit 7 is CP/M's
// own flag), EX extents of 128 records.
uint32_t CurrentExtent(uint16_t fcb) {
    return (ImageByte(fcb, kFcbModule) & 0x7F) * kExtentsPerModule + ImageByte(fcb, kFcbExtent);
}

// The sequential record: the extent's first record and CR.
uint32_t SequentialRecord(uint16_t fcb) { return CurrentExtent(fcb) * kRecordSize + ImageByte(fcb, kFcbCurrentRecord); }

// The end of the file as far as the FCB knows it, in records.
uint32_t EndRecord(uint16_t fcb) {
    uint32_t extent = ImageByte(fcb, kFcbLastModule) * kExtentsPerModule + ImageByte(fcb, kFcbLastExtent);
    return extent * kRecordSize + ImageByte(fcb, kFcbLastRecords);
}

void NoteEndRecord(uint16_t fcb, uint32_t end) {
    uint32_t extent = end / kRecordSize;
    ImageByte(fcb, kFcbLastModule) = uint8_t(extent / kExtentsPerModule);
    ImageByte(fcb, kFcbLastExtent) = uint8_t(extent % kExtentsPerModule);
    ImageByte(fcb, kFcbLastRecords) = uint8_t(end % kRecordSize);
}

// RC of an extent: 80h below the extent that holds the end, the records of
// that extent in it, 0 beyond.
uint8_t RecordCountOf(uint32_t extent, uint32_t end) {
    if (extent < end / kRecordSize) return kFullExtent;
    return extent == end / kRecordSize ? uint8_t(end % kRecordSize) : 0;
}

// S2, EX and CR of a record, and RC of its extent.
void SetSequentialRecord(uint16_t fcb, uint32_t record) {
    uint32_t extent = record / kRecordSize;
    ImageByte(fcb, kFcbModule) = uint8_t(extent / kExtentsPerModule);
    ImageByte(fcb, kFcbExtent) = uint8_t(extent % kExtentsPerModule);
    ImageByte(fcb, kFcbCurrentRecord) = uint8_t(record % kRecordSize);
    ImageByte(fcb, kFcbRecordCount) = RecordCountOf(extent, EndRecord(fcb));
}

// R0 and R1; R2 must be 0 (CP/M's error 06 otherwise).
bool RandomRecord(uint16_t fcb, uint32_t* record) {
    *record = uint32_t(ImageByte(fcb, kFcbRandomRecord) | ImageByte(fcb, kFcbRandomRecord + 1) << 8);
    return ImageByte(fcb, kFcbRandomRecord + 2) == 0;
}

// One record into the buffer at dmaAddress, a short one filled with 1Ah.
// The FCB's work area notes the record's position.
uint8_t ReadRecord(uint16_t fcb, OpenFile* file, uint32_t record) {
    StoreFilePosition(fcb, record * kRecordSize);
    uint8_t bytes[kRecordSize];
    uint16_t count;
    if (ReadFileRecord(file, record, bytes, &count) != NO_ERROR) return kBdosFailure;
    if (count == 0) return kBdosEndOfFile;
    std::memset(bytes + count, kFiller, kRecordSize - count);
    CopyToImage(dmaAddress, bytes, kRecordSize);
    return kBdosOk;
}

// The BDOS result of a failed write: 02h when the disk has no room for the
// data (the host reports a write it took only in part the same way).
// On an image drive, 01h when no directory entry is free for the next extent.
uint8_t WriteFailure(APIRET status) {
    if (status == ERROR_CANNOT_MAKE) return kBdosDirectoryFull;
    return status == ERROR_DISK_FULL ? kBdosDiskFull : kBdosFailure;
}

// One record from the buffer at dmaAddress: 00h, or the write failure.
uint8_t WriteRecord(uint16_t fcb, OpenFile* file, uint32_t record) {
    StoreFilePosition(fcb, record * kRecordSize);
    uint8_t bytes[kRecordSize];
    CopyFromImage(dmaAddress, bytes, kRecordSize);
    uint16_t written;
    APIRET status = WriteFileBytes(file, record * kRecordSize, bytes, kRecordSize, &written);
    if (status != NO_ERROR) return WriteFailure(status);
    return written == kRecordSize ? kBdosOk : kBdosDiskFull;
}

// Moves the position to a record a read or write reached; the end of the
// file moves with it when it lies beyond.
void MoveToRecord(uint16_t fcb, uint32_t record) {
    if (record > EndRecord(fcb)) NoteEndRecord(fcb, record);
    SetSequentialRecord(fcb, record);
}

// The end of the file in records from its size in bytes. A larger file
// than CP/M can have is shown at 8 MiB, as far as it can reach.
uint32_t RecordsOfSize(uint32_t size) {
    uint32_t records = uint32_t((uint64_t(size) + kRecordSize - 1) / kRecordSize);
    return records < kRecordLimit ? records : kRecordLimit;
}

// The same from the host file's size (*size).
uint32_t FileRecords(HFILE handle, uint32_t* size) {
    *size = 0;
    DosChgFilePtr(handle, 0, FILE_END, size);
    return RecordsOfSize(*size);
}

// The end of the file in the FCB, its size in the work bytes.
void NoteFileEnd(uint16_t fcb, uint32_t size) {
    StoreFilePosition(fcb, size);
    NoteEndRecord(fcb, RecordsOfSize(size));
}

// The host file of the FCB's name, read-write, or read-only when the host
// refuses writing (as in CP/M, a read-only file or disk opens and reads,
// and only its writes fail).
APIRET OpenByName(uint16_t fcb, HFILE* handle, uint16_t* action) {
    char hostName[15];
    if (!FcbToHostName(fcb, hostName)) return ERROR_INVALID_NAME;
    constexpr uint16_t kOpenFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
    APIRET status = DosOpen(hostName, handle, action, 0, HostAttributes(fcb), kOpenFlags, kOpenMode);
    if (status == ERROR_ACCESS_DENIED || status == ERROR_WRITE_PROTECT)
        status = DosOpen(hostName, handle, action, 0, HostAttributes(fcb), kOpenFlags, kReadOnlyOpenMode);
    return status;
}

// The open file an FCB reaches: the one of its handle bytes when that is the
// program's file of the FCB's name and drive; otherwise the program's open
// file of that name, or the host file of that name opened afresh. The
// handle bytes and the end of the file are noted in the FCB then; EX, S2
// and CR stay the position. None when no file has the name.
OpenFile* FileOfFcb(uint16_t fcb) {
    if (OpenFile* file = FindOpenHandle(fcb)) return file;
    OpenFile* file = FindOpenFile(fcb);
    if (!file) {
        HFILE handle;
        uint16_t action;
        uint32_t size;
        if (OpenByName(fcb, &handle, &action) != NO_ERROR) return nullptr;
        FileRecords(handle, &size);
        if (!AddOpenFile(handle, fcb, size)) {
            DosClose(handle);
            return nullptr;
        }
        file = openFiles;
    }
    StoreFcbWord(fcb, kFcbHandle, file->handle);
    NoteFileEnd(fcb, file->size);
    return file;
}

// 34 and 40: the record at R0/R1, which also becomes the sequential
// position. With zeroFill a record beyond the end of the host file has the
// gap before it written with zeros first.
void WriteRandomRecord(bool zeroFill) {
    uint16_t fcb = cpuRegisters.DE();
    uint32_t record;
    if (!RandomRecord(fcb, &record)) return SetByteResult(kBdosSeekPastEnd);
    OpenFile* file = FileOfFcb(fcb);
    if (!file) return SetByteResult(kBdosFailure);
    SetSequentialRecord(fcb, record);
    if (zeroFill) {
        APIRET status = FillWithZeros(file, record * kRecordSize);
        if (status != NO_ERROR) return SetByteResult(WriteFailure(status));
    }
    uint8_t result = WriteRecord(fcb, file, record);
    if (result != kBdosOk) return SetByteResult(result);
    if (record + 1 > EndRecord(fcb)) NoteEndRecord(fcb, record + 1);
    SetSequentialRecord(fcb, record);
    SetByteResult(kBdosOk);
}

}  // namespace

// ------------------------------------------------------ shared operations ---

bool FcbToHostName(uint16_t address, char* hostName) {
    return FcbNameToHostName(ImageByte(address, kFcbDrive), address, hostName);
}

bool FcbNameToHostName(uint8_t drive, uint16_t address, char* hostName) {
    char* position = hostName;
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

bool NamesAFile(const char* hostName) {
    uint16_t attributes;
    return DosQFileMode(hostName, &attributes) == NO_ERROR && !(attributes & FILE_DIRECTORY);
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

void CloseFilesNamed(uint16_t fcb) {
    uint8_t key[sizeof OpenFile::nameKey];
    BuildNameKey(fcb, key);
    auto matches = [&](const uint8_t* name) {
        if (name[kFcbDrive] != key[kFcbDrive]) return false;
        for (unsigned i = kFcbName; i < sizeof key; ++i)
            if (key[i] != '?' && ToUpper(char(key[i])) != ToUpper(char(name[i]))) return false;
        return true;
    };
    OpenFile* previous = nullptr;
    for (OpenFile* file = openFiles; file;) {
        OpenFile* next = file->next;
        if (matches(file->nameKey)) {
            DosClose(file->handle);
            ReleaseOpenFile(file, previous);
        } else {
            previous = file;
        }
        file = next;
    }
}

// ---------------------------------------------------------- the functions ---

// 15: opens the extent the FCB names, as CP/M finds the directory entry of
// that extent: S2 (the module) is cleared first, as CP/M's open does; EX
// and CR stay as the program set them, so the next sequential read reads
// record EX x 128 + CR, and RC becomes the record count of that extent. An
// extent beyond the end of the file is not found (FFh); extent 0 always
// is. A name already open in this program shares its handle and record.
void OpenFileFunction() {
    uint16_t fcb = cpuRegisters.DE();
    ImageByte(fcb, kFcbModule) = 0;
    OpenFile* file = FindOpenFile(fcb);
    HFILE handle;
    uint16_t action = FILE_EXISTED;
    if (file) handle = file->handle;
    else if (OpenByName(fcb, &handle, &action) != NO_ERROR) return SetByteResult(kBdosFailure);
    uint32_t size;
    uint32_t records = FileRecords(handle, &size), extent = CurrentExtent(fcb);
    if (extent != 0 && extent * kRecordSize >= records) {
        if (!file) DosClose(handle);
        return SetByteResult(kBdosFailure);
    }
    if (!file && !AddOpenFile(handle, fcb, size)) {
        DosClose(handle);
        return SetByteResult(kBdosFailure);
    }
    StoreFcbWord(fcb, kFcbHandle, handle);
    StoreFcbWord(fcb, kFcbWork, action);
    StoreFilePosition(fcb, size);
    NoteEndRecord(fcb, records);
    ImageByte(fcb, kFcbRecordCount) = RecordCountOf(extent, records);
    SetByteResult(kBdosOk);
}

// 16: closes the host file the FCB reaches and releases its record; every
// FCB sharing it finds the file by its name again when it is used. An FCB
// that reaches no open file closes nothing: 00h when its file exists, as
// CP/M's close finds the directory entry, FFh when not.
void CloseFileFunction() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* previous = nullptr;
    OpenFile* file = FindOpenHandle(fcb, &previous);
    if (!file) file = FindOpenFile(fcb, &previous);
    if (!file) {
        char hostName[15];
        return SetByteResult(FcbToHostName(fcb, hostName) && NamesAFile(hostName) ? kBdosOk : kBdosFailure);
    }
    HFILE handle = file->handle;
    ReleaseOpenFile(file, previous);
    SetByteResult(DosClose(handle) == NO_ERROR ? kBdosOk : kBdosFailure);
}

// 20: A = 01h at the end of the file, EX and CR unchanged then.
void ReadSequential() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FileOfFcb(fcb);
    if (!file) return SetByteResult(kBdosFailure);
    uint32_t record = SequentialRecord(fcb);
    if (record >= kRecordLimit) return SetByteResult(kBdosEndOfFile);
    uint8_t result = ReadRecord(fcb, file, record);
    if (result == kBdosOk) MoveToRecord(fcb, record + 1);
    SetByteResult(result);
}

// 21: 02h when the disk has no room for the record, the position unchanged.
// At 8 MiB the file cannot grow: 01h, as CP/M's failed move to the next
// extent.
void WriteSequential() {
    uint16_t fcb = cpuRegisters.DE();
    OpenFile* file = FileOfFcb(fcb);
    if (!file) return SetByteResult(kBdosFailure);
    uint32_t record = SequentialRecord(fcb);
    if (record >= kRecordLimit) return SetByteResult(kBdosDirectoryFull);
    uint8_t result = WriteRecord(fcb, file, record);
    if (result == kBdosOk) MoveToRecord(fcb, record + 1);
    SetByteResult(result);
}

// 22: creates or truncates. As CP/M has no notion of an open file, a file
// of that name the program still has open is closed first; its FCBs find
// the new file by name when they are used again. A file another process
// holds is refused by the host, as is a name with question marks (before
// it could close the files they match). RC is left as it was.
void MakeFile() {
    uint16_t fcb = cpuRegisters.DE();
    char hostName[15];
    HFILE handle;
    uint16_t action;
    if (!FcbToHostName(fcb, hostName) || std::strchr(hostName, '?')) return SetByteResult(kBdosFailure);
    CloseFilesNamed(fcb);
    if (DosOpen(hostName, &handle, &action, 0, HostAttributes(fcb),
                OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kOpenMode) != NO_ERROR)
        return SetByteResult(kBdosFailure);
    StoreFcbWord(fcb, kFcbHandle, handle);
    StoreFcbWord(fcb, kFcbWork, action);
    ImageByte(fcb, kFcbCurrentRecord) = 0;
    ImageByte(fcb, kFcbExtent) = 0;
    ImageByte(fcb, kFcbModule) = 0;
    NoteEndRecord(fcb, 0);
    if (!AddOpenFile(handle, fcb, 0)) {
        DosClose(handle);
        return SetByteResult(kBdosFailure);
    }
    SetByteResult(kBdosOk);
}

void SetDmaAddress() { dmaAddress = cpuRegisters.DE(); }

// 30: read-only, hidden and archive follow T1', T2', T3'; every other
// attribute is cleared. The file need not be open; a directory is no file.
void SetFileAttributes() {
    uint16_t fcb = cpuRegisters.DE();
    char hostName[15];
    bool done = FcbToHostName(fcb, hostName) && NamesAFile(hostName) &&
                DosSetFileMode(hostName, HostAttributes(fcb)) == NO_ERROR;
    SetByteResult(done ? kBdosOk : kBdosFailure);
}

// 33: the record also becomes the sequential position, as in CP/M: the next
// sequential read reads it again, the one after goes on from there.
void ReadRandom() {
    uint16_t fcb = cpuRegisters.DE();
    uint32_t record;
    if (!RandomRecord(fcb, &record)) return SetByteResult(kBdosSeekPastEnd);
    OpenFile* file = FileOfFcb(fcb);
    if (!file) return SetByteResult(kBdosFailure);
    SetSequentialRecord(fcb, record);
    SetByteResult(ReadRecord(fcb, file, record));
}

// 34: a record written only in part is a failure.
void WriteRandom() { WriteRandomRecord(false); }

// 40: as 34, the file grown past its end with zeros, not a hole.
void WriteRandomZeroFill() { WriteRandomRecord(true); }

// 36: the random record of the sequential position; R2 is 1 at the 8 MiB
// end.
void SetRandomRecord() {
    uint16_t fcb = cpuRegisters.DE();
    uint32_t record = SequentialRecord(fcb);
    StoreFcbWord(fcb, kFcbRandomRecord, uint16_t(record));
    ImageByte(fcb, kFcbRandomRecord + 2) = uint8_t(record >> 16);
    SetByteResult(kBdosOk);
}
