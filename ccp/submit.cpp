// CP/M's own batch jobs: SUBMIT.COM (and programs that chain commands)
// write $$$.SUB on the current drive, one 128-byte record per command line
// in the CP/M layout (a length byte, then the text), the first command in
// the last record. The command loop takes the last record at each prompt
// and cuts it off the file, so that the file shrinks as the job runs and is
// gone when its last line is taken.
//
// The file is read and cut through the host's write-side checks, like any
// file a program writes; a $$$.SUB that is a symbolic link is never run nor
// changed, since it may lead to a file outside the drives.
#include "ccp/submit.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "cpm/submit_watch.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

constexpr char kSubmitFile[] = "$$$.SUB";
constexpr uint32_t kRecordSize = 128;

// Set when the file could not be shortened: taking its last record again
// would repeat that line for ever. Cleared by the next typed line.
bool submitBlocked = false;
// The link has been reported; cleared when $$$.SUB is no link any more.
bool linkReported = false;
// Drives (bit 0 = A:) whose unfinished $$$.SUB could not be deleted: it is
// not run while it is there.
uint32_t unfinishedKept = 0;

uint32_t CurrentDriveBit() {
    uint16_t drive = 1;
    uint32_t driveMap = 0;
    DosQCurDisk(&drive, &driveMap);
    return uint32_t(1) << (drive - 1);
}

// A line of the command loop's own, begun on a fresh line after a
// program's or command's output.
void ShowOwnLine(const std::string& text) {
    bool freshLine = (ccpFlags & kNewlineBeforePrompt) && !SystemTextsGoToErrorOutput();
    ShowSystemText(((freshLine ? "\r\n" : "") + text + "\r\n").c_str());
}

enum class SubmitFileKind : uint8_t { None, Job, Link };

SubmitFileKind LookAtSubmitFile(const char* name = kSubmitFile) {
    char linuxPath[4096];
    struct stat status;
    // A folder drive answers from the host file itself; an image drive has
    // no host path and answers through the host services.
    if (HostPathOf(name, linuxPath, sizeof linuxPath) == NO_ERROR) {
        if (lstat(linuxPath, &status) != 0) return SubmitFileKind::None;
        if (S_ISLNK(status.st_mode)) return SubmitFileKind::Link;
        return S_ISDIR(status.st_mode) ? SubmitFileKind::None : SubmitFileKind::Job;
    }
    uint16_t attributes = 0;
    if (DosQFileMode(name, &attributes) == NO_ERROR && !(attributes & FILE_DIRECTORY)) return SubmitFileKind::Job;
    return SubmitFileKind::None;
}

// Reads the last record into record and cuts it off the file, or deletes
// the file when it was the only one (or the file is empty: *got = 0).
APIRET TakeLastRecord(uint8_t (&record)[kRecordSize], uint16_t* got) {
    *got = 0;
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET status = DosOpen(kSubmitFile, &handle, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                            OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT);
    if (status != NO_ERROR) return status;
    uint32_t size = 0, position = 0;
    status = DosChgFilePtr(handle, 0, FILE_END, &size);
    uint32_t records = (size + kRecordSize - 1) / kRecordSize;
    uint32_t rest = records > 0 ? (records - 1) * kRecordSize : 0;
    if (status == NO_ERROR && records > 0) status = DosChgFilePtr(handle, int32_t(rest), FILE_BEGIN, &position);
    if (status == NO_ERROR && records > 0) status = DosRead(handle, record, kRecordSize, got);
    if (status == NO_ERROR && rest > 0) status = DosNewSize(handle, rest);
    APIRET closed = DosClose(handle);
    if (status == NO_ERROR) status = closed;
    if (status == NO_ERROR && rest == 0) status = DosDelete(kSubmitFile);
    return status;
}

}  // namespace

bool SubmitJobWaiting() { return !submitBlocked && LookAtSubmitFile() == SubmitFileKind::Job; }

bool TakeSubmitLine(char (&line)[kSubmitLineSize]) {
    if (submitBlocked) return false;
    SubmitFileKind kind = LookAtSubmitFile();
    if (kind == SubmitFileKind::Link && !linkReported)
        ShowOwnLine("$$$.SUB ist ein symbolischer Link und wird nicht ausgef\x81hrt.");
    linkReported = kind == SubmitFileKind::Link;
    if (kind != SubmitFileKind::Job) unfinishedKept &= ~CurrentDriveBit();
    if (kind != SubmitFileKind::Job || (unfinishedKept & CurrentDriveBit())) return false;
    uint8_t record[kRecordSize];
    uint16_t got = 0;
    if (APIRET status = TakeLastRecord(record, &got)) {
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
    if (LookAtSubmitFile() == SubmitFileKind::Job) DosDelete(kSubmitFile);
}

void AllowSubmitJobs() { submitBlocked = false; }

void RemoveUnfinishedSubmitFiles() {
    uint32_t writeFailed = 0;
    uint32_t unfinished = TakeUnfinishedSubmitFiles(&writeFailed);
    for (unsigned drive = 1; drive <= 26; ++drive) {
        uint32_t bit = uint32_t(1) << (drive - 1);
        if (!((unfinished | writeFailed) & bit)) continue;
        char name[] = "A:$$$.SUB";
        name[0] = char('A' + drive - 1);
        // A link is left as it is; it never runs.
        if (LookAtSubmitFile(name) != SubmitFileKind::Job) continue;
        APIRET status = DosDelete(name);
        if (status == ERROR_FILE_NOT_FOUND) continue;
        std::string text = name;
        text += (writeFailed & bit) ? " konnte nicht vollst\x84ndig geschrieben werden"
                                    : " wurde nach dem letzten Schreiben nicht geschlossen";
        text += status == NO_ERROR ? " und ist gel\x94scht." : " und wird nicht ausgef\x81hrt.";
        ShowOwnLine(text);
        NoteSystemFailure();  // the job its program wrote does not run
        if (status != NO_ERROR) {
            ShowHostMessage(status);
            unfinishedKept |= bit;
        }
    }
}
