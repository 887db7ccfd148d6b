// The built-in file commands: DIR, TYPE, ERA/DEL, REN, COPY and SAVE.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ccp/builtins.h"
#include "ccp/ccp_internal.h"
#include "ccp/dates.h"
#include "console/console.h"
#include "machine/machine.h"
#include "tackle/tackle.h"

namespace {

constexpr char kBadNumberText[] = "zu gro\xE1" "e oder falsche Zahl";
constexpr uint16_t kFileAttributesShown = FILE_READONLY | FILE_DIRECTORY | FILE_ARCHIVED;

constexpr uint16_t kReadSourceMode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT;
constexpr uint16_t kReadSourceFlag = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;

constexpr uint16_t kCopyBufferSize = 65535;
constexpr char kCtrlZ = 0x1A;

// Opens a file into one of the two interruptible handle slots, so that a
// Ctrl-C abort closes it.
APIRET OpenInto(HFILE* slot, const char* path, uint16_t openFlag, uint16_t openMode) {
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET status = DosOpen(path, &handle, &action, 0, FILE_NORMAL, openFlag, openMode);
    if (status == NO_ERROR) *slot = handle;
    return status;
}

void CloseSlot(HFILE* slot) {
    if (*slot == 0) return;
    HFILE handle = *slot;
    *slot = 0;
    DosClose(handle);
}

// The first match of the source argument's pattern (normal files only).
// "No more files" becomes "file not found".
APIRET FindFirstMatch(FileFindBuf* found) {
    const char* pattern;
    APIRET status = BuildFullPath(sourceArgument.nameText, &pattern);
    if (status != NO_ERROR) return status;
    HDIR search = HDIR_SYSTEM;
    uint16_t count = 1;
    status = DosFindFirst(pattern, &search, FILE_NORMAL, found, sizeof *found, &count);
    return status == ERROR_NO_MORE_FILES ? APIRET(ERROR_FILE_NOT_FOUND) : status;
}

bool FindNextMatch(FileFindBuf* found) {
    uint16_t count = 1;
    return DosFindNext(HDIR_SYSTEM, found, sizeof *found, &count) == NO_ERROR && count == 1;
}

// True when both system paths name the same existing host file. Copying a
// file onto itself would truncate it before a byte is read.
bool SameHostFile(const char* first, const char* second) {
    char firstPath[4096], secondPath[4096];
    struct stat firstStat, secondStat;
    if (HostPathOf(first, firstPath, sizeof firstPath) != NO_ERROR) return false;
    if (HostPathOf(second, secondPath, sizeof secondPath) != NO_ERROR) return false;
    if (stat(firstPath, &firstStat) != 0 || stat(secondPath, &secondStat) != 0) return false;
    return firstStat.st_dev == secondStat.st_dev && firstStat.st_ino == secondStat.st_ino;
}

// One DIR line: name (8 + blank + 3), size or <DIR>, date, time.
void ShowListingLine(const FileFindBuf& entry) {
    char line[80];
    FormatFcbName(entry.name, 1, line);
    char* end = line + 12;
    if (entry.attributes & FILE_DIRECTORY) {
        memcpy(end, " <DIR>     ", 11);
        end += 11;
    } else {
        // Sizes of ten digits widen the column by one rather than lose a digit.
        char digits[12];
        FormatDecimal32(entry.fileSize, digits);
        size_t length = strlen(digits);
        for (size_t pad = length; pad < 9; ++pad) *end++ = ' ';
        memcpy(end, digits, length);
        end += length;
        *end++ = ' ';
        *end++ = ' ';
    }
    end = FormatListingDateTime(entry.writeDate, entry.writeTime, end);
    *end++ = '\r';
    *end++ = '\n';
    *end = '\0';
    UTLPRTSTR(line);
}

// Asks before every file of a directory is deleted. Returns true for yes.
bool ConfirmAllFiles() {
    char directory[sizeof sourceArgument.dirText];
    memcpy(directory, sourceArgument.dirText, sourceArgument.dirEnd);
    directory[sourceArgument.dirEnd] = '\0';
    for (;;) {
        uint16_t size = 0;
        APIRET status = UTLEVALPATH(directory, nullptr, &size);
        std::unique_ptr<char[]> path;
        if (status == ERROR_BUFFER_OVERFLOW) {
            uint16_t room = uint16_t(size + 1 + sizeof sourceArgument.nameText);
            path.reset(new char[room]);
            size = room;
            status = UTLEVALPATH(directory, path.get(), &size);
        }
        const char* shown;
        std::string fallback;
        if (status == NO_ERROR && path) {
            size_t length = strlen(path.get());
            if (length == 0 || path[length - 1] != '\\') path[length++] = '\\';
            strcpy(path.get() + length, sourceArgument.nameText);
            shown = path.get();
        } else {
            // The complete path cannot be determined: ask about the
            // argument as typed.
            fallback = std::string(directory) + sourceArgument.nameText;
            shown = fallback.c_str();
        }
        ShowHostMessage(1084, &shown, 1);
        switch (AskYesNo()) {
        case Answer::Yes: return true;
        case Answer::No: return false;
        case Answer::Invalid: break;
        }
    }
}

// Writes the whole of count bytes; a short write is a full disk.
APIRET WriteAll(HFILE target, const char* bytes, uint16_t count) {
    uint16_t written = 0;
    APIRET status = count == 0 ? APIRET(NO_ERROR) : DosWrite(target, bytes, count, &written);
    if (status == NO_ERROR && written != count) status = ERROR_DISK_FULL;
    return status;
}

// Text for the screen: a line feed that no carriage return precedes (a
// Linux text file's line end) is written as CR LF, so that each line starts
// at the left. *afterCr carries the last byte's state from one piece of
// the file to the next.
APIRET WriteText(HFILE target, const char* bytes, uint16_t count, bool* afterCr) {
    uint16_t start = 0;
    for (uint16_t i = 0; i < count; ++i) {
        bool lone = bytes[i] == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : *afterCr);
        if (!lone) continue;
        if (APIRET status = WriteAll(target, bytes + start, uint16_t(i - start))) return status;
        if (APIRET status = WriteAll(target, "\r", 1)) return status;
        start = i;
    }
    if (count > 0) *afterCr = bytes[count - 1] == '\r';
    return WriteAll(target, bytes + start, uint16_t(count - start));
}

}  // namespace

APIRET CopyFileData(HFILE source, HFILE target, bool textMode) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
    if (!buffer) {
        ShowHostMessage(ERROR_NOT_ENOUGH_MEMORY);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    bool afterCr = false;
    for (;;) {
        uint16_t got = 0;
        APIRET status = DosRead(source, buffer.get(), kCopyBufferSize, &got);
        // A read error is shown like a write error: a copy cut short must
        // not pass for a complete one.
        if (status != NO_ERROR) {
            ShowHostMessage(status);
            return status;
        }
        if (got == 0) return NO_ERROR;
        bool last = false;
        if (textMode) {
            if (const void* stop = memchr(buffer.get(), kCtrlZ, got)) {
                got = uint16_t(static_cast<const char*>(stop) - buffer.get());
                last = true;
            }
        }
        status = textMode ? WriteText(target, buffer.get(), got, &afterCr) : WriteAll(target, buffer.get(), got);
        if (status != NO_ERROR) {
            ShowHostMessage(status);
            return status;
        }
        if (last) return NO_ERROR;
    }
}

CommandResult ListDirectory(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    if (status == NO_ERROR) status = RequireEndOfLine(position);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&sourceArgument);
    const char* pattern;
    status = BuildFullPath(sourceArgument.nameText, &pattern);
    if (status != NO_ERROR) return CommandFailed(status);

    FileFindBuf entry;
    HDIR search = HDIR_SYSTEM;
    uint16_t count = 1;
    status = DosFindFirst(pattern, &search, FILE_DIRECTORY, &entry, sizeof entry, &count);
    if (status == ERROR_NO_MORE_FILES) status = ERROR_FILE_NOT_FOUND;
    if (status != NO_ERROR) return CommandFailed(status);
    if (entry.attributes & ~kFileAttributesShown) return CommandFailed(ERROR_FILE_NOT_FOUND);

    UTLPRTSTR("\r\n");
    uint16_t listed = 0;
    do {
        if (entry.attributes & ~kFileAttributesShown) break;
        ShowListingLine(entry);
        ++listed;
    } while (FindNextMatch(&entry));
    return CommandCounted(listed, " Datei(en)");
}

CommandResult TypeFile(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    // TYPE alone, or with a bare drive, is a syntax error (not a refused open).
    if (status == NO_ERROR) status = RequireArgument(&sourceArgument);
    if (status == NO_ERROR) status = RequireEndOfLine(position);
    const char* path = nullptr;
    if (status == NO_ERROR) status = BuildFullPath(sourceArgument.nameText, &path);
    if (status != NO_ERROR) return CommandFailed(status);
    status = OpenInto(&sourceHandle, path, kReadSourceFlag, kReadSourceMode);
    if (status == ERROR_OPEN_FAILED) status = ERROR_FILE_NOT_FOUND;
    if (status != NO_ERROR) return CommandFailed(status);
    CopyFileData(sourceHandle, kStdOut, true);
    CloseSlot(&sourceHandle);
    return CommandDone();
}

CommandResult EraseFiles(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    if (status == NO_ERROR) status = RequireArgument(&sourceArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&sourceArgument);
    status = RequireEndOfLine(position);
    if (status != NO_ERROR) return CommandFailed(status);

    if ((strcmp(sourceArgument.nameText, "*") == 0 || strcmp(sourceArgument.nameText, "*.*") == 0) &&
        !ConfirmAllFiles())
        return CommandDone();

    FileFindBuf found;
    status = FindFirstMatch(&found);
    if (status != NO_ERROR) return CommandFailed(status);
    uint16_t deleted = 0;
    do {
        const char* path;
        status = BuildFullPath(found.name, &path);
        // A read-only file is refused here, whatever the host's delete
        // would do with it.
        if (status == NO_ERROR && (found.attributes & FILE_READONLY)) status = ERROR_ACCESS_DENIED;
        if (status == NO_ERROR) status = DosDelete(path);
        MessageSubject subject(found.name);
        if (status == NO_ERROR)
            ++deleted;
        else
            ShowHostMessage(status);
    } while (FindNextMatch(&found));
    return CommandCounted(deleted, " Datei(en) gel\x94scht");
}

CommandResult RenameFiles(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    if (status == NO_ERROR) status = RequireArgument(&sourceArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&sourceArgument);
    if (*position == '\0') return CommandFailed(1003);
    status = ParsePathArgument(&position, &targetArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&targetArgument);
    status = RequireEndOfLine(position);
    if (status != NO_ERROR) return CommandFailed(status);

    // A plain new name renames within the source's directory.
    if (targetArgument.dirEnd == 0) {
        memcpy(targetArgument.dirText, sourceArgument.dirText, sizeof targetArgument.dirText);
        targetArgument.dirEnd = sourceArgument.dirEnd;
    }

    FileFindBuf found;
    status = FindFirstMatch(&found);
    if (status != NO_ERROR) return CommandFailed(status);
    do {
        const char* sourcePath;
        const char* targetPath;
        status = BuildFullPath(found.name, &sourcePath);
        if (status == NO_ERROR) status = DeriveTargetName(found.name, &targetPath);
        if (status == NO_ERROR) status = DosMove(sourcePath, targetPath);
        if (status != NO_ERROR) return CommandFailed(status);
    } while (FindNextMatch(&found));
    return CommandDone();
}

CommandResult CopyFiles(const char* position) {
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    if (status == NO_ERROR) status = RequireArgument(&sourceArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&sourceArgument);
    status = ParsePathArgument(&position, &targetArgument);
    if (status != NO_ERROR) return CommandFailed(status);
    DefaultToAllFiles(&targetArgument);
    status = RequireEndOfLine(position);
    if (status != NO_ERROR) return CommandFailed(status);

    FileFindBuf found;
    status = FindFirstMatch(&found);
    if (status != NO_ERROR) return CommandFailed(status);
    uint16_t copied = 0;
    do {
        const char* sourcePath;
        const char* targetPath;
        status = BuildFullPath(found.name, &sourcePath);
        if (status == NO_ERROR) status = DeriveTargetName(found.name, &targetPath);
        if (status != NO_ERROR) return CommandFailed(status);

        status = OpenInto(&sourceHandle, sourcePath, kReadSourceFlag, kReadSourceMode);
        if (status != NO_ERROR) {
            MessageSubject subject(sourcePath);
            ShowHostMessage(status);
            continue;
        }
        // Further failures are the target's.
        MessageSubject subject(targetPath);
        // Onto the source itself the copy would read what it replaces.
        status = SameHostFile(sourcePath, targetPath) ? APIRET(ERROR_SHARING_VIOLATION)
                                                      : OpenTemporaryTarget(targetPath);
        if (status != NO_ERROR) {
            ShowHostMessage(status);
            CloseSlot(&sourceHandle);
            continue;
        }
        // Only a complete copy replaces the target, carries the source's
        // dates and is counted; CopyFileData has shown any failure.
        status = CopyFileData(sourceHandle, targetHandle, false);
        CloseSlot(&sourceHandle);
        if (status != NO_ERROR) {
            DiscardTemporaryTarget();
            continue;
        }
        DosSetFileInfo(targetHandle, 1, &found, sizeof(FileStatus));
        status = CommitTemporaryTarget(targetPath);
        if (status != NO_ERROR) {
            ShowHostMessage(status);
            continue;
        }
        ++copied;
    } while (FindNextMatch(&found));
    return CommandCounted(copied, " Datei(en) kopiert");
}

CommandResult SaveMemory(const char* position) {
    uint16_t pages = 0;
    if (!ReadNumber(&position, 10, &pages) || pages > 255) return CommandFailedText(kBadNumberText);
    position = SkipSet(SkipWord(position, SeparatorSet), SeparatorSet);
    APIRET status = ParsePathArgument(&position, &sourceArgument);
    // Without a file name there is nothing to write to (not the directory).
    if (status == NO_ERROR && sourceArgument.nameText[0] == '\0') status = 1003;
    if (status == NO_ERROR) status = RequireEndOfLine(position);
    const char* path = nullptr;
    if (status == NO_ERROR) status = BuildFullPath(sourceArgument.nameText, &path);
    if (status == NO_ERROR) status = OpenTemporaryTarget(path);
    if (status != NO_ERROR) return CommandFailed(status);
    // Written under a temporary name: a full disk leaves an older file of
    // that name intact and no truncated program behind.
    uint16_t length = uint16_t(pages * 256);
    uint16_t written = 0;
    status = length == 0 ? APIRET(NO_ERROR) : DosWrite(targetHandle, &memoryImage[kProgramStart], length, &written);
    if (status == NO_ERROR && written != length) status = ERROR_DISK_FULL;
    if (status == NO_ERROR) status = CommitTemporaryTarget(path);
    DiscardTemporaryTarget();
    return status == NO_ERROR ? CommandDone() : CommandFailed(status);
}
