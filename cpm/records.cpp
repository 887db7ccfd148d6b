// Records of the program's open files, moved with at most one host call
// each (HostReadAt, HostWriteAt: the position travels with the call).
//
// Writes go through to the host file at once. What a program wrote is
// there when it closes the file or ends, however it ends (a crash or a
// kill of the emulator included), and for every reader before the program
// makes its next call: a search, a file size, another FCB, another
// process. Reads that go on from the previous read of the same file form a
// run and are served from a read-ahead that one call fills for many
// records (1 KiB at first, doubling to 32 KiB); other reads take their one
// record. The program's writes change the read-ahead as they change the
// host file, so a read never returns what the file no longer holds.
#include <cstring>
#include <new>

#include "cpm/services.h"

namespace {

constexpr uint32_t kRecordSize = 128;
constexpr uint32_t kFirstFill = 1024, kLargestFill = 32768;

// The record at position from the read-ahead; false when it does not hold
// it. Past its end it holds nothing, or the end of the file when it reached
// it.
bool ReadAheadHolds(const ReadAhead& ahead, uint32_t position, uint8_t* record, uint16_t* count) {
    if (!ahead.bytes || position < ahead.start) return false;
    uint32_t offset = position - ahead.start;
    uint32_t available = offset < ahead.length ? ahead.length - offset : 0;
    if (available < kRecordSize && !ahead.atEnd) return false;
    *count = uint16_t(available < kRecordSize ? available : kRecordSize);
    if (*count) std::memcpy(record, ahead.bytes.get() + offset, *count);
    return true;
}

void Forget(ReadAhead& ahead) {
    ahead.length = 0;
    ahead.atEnd = false;
}

// Bytes [position, position + count) the program wrote: copied where the
// read-ahead holds them or continues with them; beyond its end they move
// the end of the file it may know.
void NoteWritten(ReadAhead& ahead, uint32_t position, const uint8_t* bytes, uint32_t count) {
    uint32_t end = position + count, aheadEnd = ahead.start + ahead.length;
    if ((ahead.length == 0 && !ahead.atEnd) || end <= ahead.start) return;
    if (position > aheadEnd) {
        ahead.atEnd = false;
    } else if (position >= ahead.start && end - ahead.start <= kLargestFill) {
        std::memcpy(ahead.bytes.get() + (position - ahead.start), bytes, count);
        if (end > aheadEnd) ahead.length = end - ahead.start;
    } else {
        Forget(ahead);
    }
}

// The host file's size, asked of the host.
uint32_t AskedSize(HFILE handle) {
    uint32_t size = 0;
    DosChgFilePtr(handle, 0, FILE_END, &size);
    return size;
}

}  // namespace

APIRET ReadFileRecord(OpenFile* file, uint32_t record, uint8_t* bytes, uint16_t* count) {
    ReadAhead& ahead = file->ahead;
    bool run = record == file->nextRead;
    file->nextRead = record + 1;
    uint32_t position = record * kRecordSize;
    if (ReadAheadHolds(ahead, position, bytes, count)) return NO_ERROR;
    if (!run) {
        ahead.fill = 0;
        return HostReadAt(file->handle, position, bytes, kRecordSize, count);
    }
    if (!ahead.bytes) ahead.bytes.reset(new (std::nothrow) uint8_t[kLargestFill]);
    if (!ahead.bytes) return HostReadAt(file->handle, position, bytes, kRecordSize, count);
    ahead.fill = ahead.fill == 0 ? kFirstFill : ahead.fill < kLargestFill ? 2 * ahead.fill : kLargestFill;
    Forget(ahead);
    uint16_t got;
    APIRET status = HostReadAt(file->handle, position, ahead.bytes.get(), uint16_t(ahead.fill), &got);
    if (status != NO_ERROR) return status;
    ahead.start = position;
    ahead.length = got;
    ahead.atEnd = got < ahead.fill;
    ReadAheadHolds(ahead, position, bytes, count);
    return NO_ERROR;
}

APIRET WriteFileBytes(OpenFile* file, uint32_t position, const uint8_t* bytes, uint16_t count, uint16_t* written) {
    APIRET status = HostWriteAt(file->handle, position, bytes, count, written);
    if (status != NO_ERROR) {
        // The host file may hold part of it: what was read ahead is read
        // again, and the size asked again.
        Forget(file->ahead);
        file->size = AskedSize(file->handle);
        return status;
    }
    NoteWritten(file->ahead, position, bytes, count);
    if (position + count > file->size) file->size = position + count;
    return NO_ERROR;
}

APIRET FillWithZeros(OpenFile* file, uint32_t position) {
    if (position <= file->size) return NO_ERROR;
    // Only here does a size the program's own writes did not make matter.
    uint32_t size = file->size = AskedSize(file->handle);
    static const uint8_t zeros[kLargestFill] = {};
    while (size < position) {
        uint16_t count = uint16_t(position - size < kLargestFill ? position - size : kLargestFill), written;
        APIRET status = WriteFileBytes(file, size, zeros, count, &written);
        if (status != NO_ERROR) return status;
        size += count;
    }
    return NO_ERROR;
}
