// CP/M's own batch jobs: SUBMIT.COM (and programs that chain commands)
// write $$$.SUB on the current drive, one 128-byte record per command line
// in the CP/M layout (a length byte, then the text), the first command in
// the last record. The command loop takes the last record at each prompt
// and cuts it off the file, so that the file shrinks as the job runs and is
// gone when its last line is taken.
#include "ccp/submit.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/console.h"

namespace {

constexpr char kSubmitFile[] = "$$$.SUB";
constexpr uint32_t kRecordSize = 128;

// Set when the file could not be shortened: taking its last record again
// would repeat that line for ever. Cleared by the next typed line.
bool submitBlocked = false;

bool SubmitFileExists() {
    uint16_t attributes = 0;
    return DosQFileMode(kSubmitFile, &attributes) == NO_ERROR && !(attributes & FILE_DIRECTORY);
}

// Cuts the file to newSize bytes, or deletes it when nothing is left.
APIRET ShortenSubmitFile(uint32_t newSize) {
    if (newSize == 0) return DosDelete(kSubmitFile);
    char linuxPath[4096];
    APIRET status = HostPathOf(kSubmitFile, linuxPath, sizeof linuxPath);
    if (status != NO_ERROR) return status;
    return truncate(linuxPath, off_t(newSize)) == 0 ? APIRET(NO_ERROR) : HostErrorFromErrno(errno);
}

// Reads the last record into record; *size is the file's size.
APIRET ReadLastRecord(uint8_t (&record)[kRecordSize], uint32_t* size, uint16_t* got) {
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET status = DosOpen(kSubmitFile, &handle, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                            OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT);
    if (status != NO_ERROR) return status;
    *got = 0;
    status = DosChgFilePtr(handle, 0, FILE_END, size);
    uint32_t records = (*size + kRecordSize - 1) / kRecordSize;
    uint32_t position = 0;
    if (status == NO_ERROR && records > 0)
        status = DosChgFilePtr(handle, int32_t((records - 1) * kRecordSize), FILE_BEGIN, &position);
    if (status == NO_ERROR && records > 0) status = DosRead(handle, record, kRecordSize, got);
    DosClose(handle);
    return status;
}

}  // namespace

bool SubmitJobWaiting() { return !submitBlocked && SubmitFileExists(); }

bool TakeSubmitLine(char (&line)[kSubmitLineSize]) {
    if (!SubmitJobWaiting()) return false;
    uint8_t record[kRecordSize];
    uint32_t size = 0;
    uint16_t got = 0;
    APIRET status = ReadLastRecord(record, &size, &got);
    uint32_t records = (size + kRecordSize - 1) / kRecordSize;
    if (status == NO_ERROR) status = ShortenSubmitFile(records > 0 ? (records - 1) * kRecordSize : 0);
    if (status != NO_ERROR) {
        ShowHostMessage(status);
        submitBlocked = true;
        return false;
    }
    if (got == 0) return false;  // an empty file: deleted, the job is over
    size_t length = record[0];
    if (length > got - 1u) length = got - 1u;
    std::memcpy(line, record + 1, length);
    line[length] = '\0';
    return true;
}

void EndSubmitJob() {
    if (SubmitFileExists()) DosDelete(kSubmitFile);
}

void AllowSubmitJobs() { submitBlocked = false; }
