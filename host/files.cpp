// Files by name and by handle, with the sharing modes of the original host
// honoured among the handles of this process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/time.h>

#include "host/host_internal.h"

namespace host {
namespace {

struct OpenHandle {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    uint16_t access = 0;   // OPEN_ACCESS_*
    uint16_t sharing = 0;  // OPEN_SHARE_*
    std::string linuxPath;
};

constexpr HFILE kFirstFileHandle = 3;
constexpr size_t kHandleLimit = 255;
std::vector<OpenHandle> handles(kFirstFileHandle);

OpenHandle* HandleOf(HFILE handle) {
    if (handle < kFirstFileHandle || handle >= handles.size() || handles[handle].fd < 0) return nullptr;
    return &handles[handle];
}

bool Reads(uint16_t access) { return access == OPEN_ACCESS_READONLY || access == OPEN_ACCESS_READWRITE; }
bool Writes(uint16_t access) { return access == OPEN_ACCESS_WRITEONLY || access == OPEN_ACCESS_READWRITE; }
bool DeniesRead(uint16_t sharing) { return sharing == OPEN_SHARE_DENYREADWRITE || sharing == OPEN_SHARE_DENYREAD; }
bool DeniesWrite(uint16_t sharing) { return sharing == OPEN_SHARE_DENYREADWRITE || sharing == OPEN_SHARE_DENYWRITE; }

// A new open conflicts when either side denies what the other does.
bool SharingConflicts(dev_t device, ino_t inode, uint16_t access, uint16_t sharing) {
    for (const OpenHandle& open : handles) {
        if (open.fd < 0 || open.device != device || open.inode != inode) continue;
        if ((DeniesRead(open.sharing) && Reads(access)) || (DeniesWrite(open.sharing) && Writes(access)) ||
            (DeniesRead(sharing) && Reads(open.access)) || (DeniesWrite(sharing) && Writes(open.access)))
            return true;
    }
    return false;
}

HFILE FreeHandle() {
    for (HFILE handle = kFirstFileHandle; handle < handles.size(); ++handle) {
        if (handles[handle].fd < 0) return handle;
    }
    if (handles.size() >= kHandleLimit) return 0;
    handles.emplace_back();
    return HFILE(handles.size() - 1);
}

bool IsReadOnly(const struct stat& status) { return !(status.st_mode & S_IWUSR); }

}  // namespace

// Delete and rename are refused while a handle denies others anything.
bool FileIsHeldOpen(dev_t device, ino_t inode) {
    for (const OpenHandle& open : handles) {
        if (open.fd >= 0 && open.device == device && open.inode == inode && open.sharing != OPEN_SHARE_DENYNONE)
            return true;
    }
    return false;
}

}  // namespace host

using namespace host;

APIRET DosOpen(const char* name, HFILE* handle, uint16_t* action, uint32_t initialSize, uint16_t attribute,
               uint16_t openFlag, uint16_t openMode) {
    if (ImageDriveOf(name)) return ImageOpen(name, handle, action, attribute, openFlag, openMode);
    uint16_t access = openMode & 0x0007;
    uint16_t sharing = openMode & 0x0070;
    // A missing sharing mode is taken as the cautious deny-write.
    if (sharing == 0) sharing = OPEN_SHARE_DENYWRITE;
    uint16_t ifExists = openFlag & 0x0F, ifNew = openFlag & 0xF0;
    if (access > OPEN_ACCESS_READWRITE || sharing > OPEN_SHARE_DENYNONE || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        ifNew > OPEN_ACTION_CREATE_IF_NEW || (ifExists == 0 && ifNew == 0))
        return ERROR_INVALID_PARAMETER;

    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;

    HFILE slot = FreeHandle();
    if (slot == 0) return ERROR_TOO_MANY_OPEN_FILES;

    int flags = O_CLOEXEC | (access == OPEN_ACCESS_READONLY    ? O_RDONLY
                             : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                               : O_RDWR);
    uint16_t done = FILE_EXISTED;
    if (resolved.exists) {
        if (S_ISDIR(resolved.status.st_mode)) return ERROR_ACCESS_DENIED;
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
        if ((Writes(access) || replace) && IsReadOnly(resolved.status)) return ERROR_ACCESS_DENIED;
        // A link may be read through, but not written or cut outside the
        // drives; a character device (/dev/null) is no file to protect.
        if ((Writes(access) || replace) && !S_ISCHR(resolved.status.st_mode) &&
            !StaysInsideDrives(resolved.linuxPath, true))
            return ERROR_ACCESS_DENIED;
        if (SharingConflicts(resolved.status.st_dev, resolved.status.st_ino, access, sharing))
            return ERROR_SHARING_VIOLATION;
        if (replace) {
            // Only a regular file is cut; a device (such as /dev/null) is opened.
            if (S_ISREG(resolved.status.st_mode)) flags |= O_TRUNC;
            done = FILE_TRUNCATED;
        }
    } else {
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        if (resolved.parts.empty() || !StaysInsideDrives(resolved.linuxPath, false)) return ERROR_ACCESS_DENIED;
        flags |= O_CREAT | O_EXCL;
        done = FILE_CREATED;
    }

    // A file created read-only is still writable through this handle.
    int fd = open(resolved.linuxPath.c_str(), flags, (attribute & FILE_READONLY) ? 0444 : 0666);
    if (fd < 0) return HostErrorFromErrno(errno);
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        int error = errno;
        close(fd);
        return HostErrorFromErrno(error);
    }
    if (done != FILE_EXISTED) {
        SetExtraAttributes(resolved.linuxPath, attribute);
        if (initialSize != 0 && S_ISREG(opened.st_mode) && ftruncate(fd, off_t(initialSize)) != 0) {
            int error = errno;
            close(fd);
            if (done == FILE_CREATED) unlink(resolved.linuxPath.c_str());
            return HostErrorFromErrno(error);
        }
    }
    OpenHandle& record = handles[slot];
    record.fd = fd;
    record.device = opened.st_dev;
    record.inode = opened.st_ino;
    record.access = access;
    record.sharing = sharing;
    record.linuxPath = resolved.linuxPath;
    *handle = slot;
    if (action) *action = done;
    return NO_ERROR;
}

APIRET DosClose(HFILE handle) {
    if (IsImageHandle(handle)) return ImageClose(handle);
    if (handle < kFirstFileHandle) return handle <= kStdErr ? NO_ERROR : ERROR_INVALID_HANDLE;
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    int fd = open->fd;
    *open = OpenHandle{};
    if (close(fd) != 0 && errno != EINTR) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET DosRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead) {
    CheckInterrupt();
    if (IsImageHandle(handle)) return ImageRead(handle, buffer, count, bytesRead);
    *bytesRead = 0;
    if (handle == kStdIn) return ReadKeyboardBytes(buffer, count, bytesRead);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return handle <= kStdErr ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    if (!Reads(open->access)) return ERROR_ACCESS_DENIED;
    char* at = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(open->fd, at + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *bytesRead = uint16_t(done);
            return HostErrorFromErrno(errno);
        }
        if (got == 0) break;
        done += size_t(got);
    }
    *bytesRead = uint16_t(done);
    return NO_ERROR;
}

// A full disk is reported (112) also when part of the data was taken, so
// that no caller mistakes the short write for success.
APIRET DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* bytesWritten) {
    CheckInterrupt();
    if (IsImageHandle(handle)) return ImageWrite(handle, buffer, count, bytesWritten);
    *bytesWritten = 0;
    if (handle == kStdOut) {
        WriteScreen(static_cast<const char*>(buffer), count);
        *bytesWritten = count;
        return NO_ERROR;
    }
    if (handle == kStdErr) {
        FlushScreen();
        const char* at = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < count) {
            ssize_t put = write(STDERR_FILENO, at + done, count - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return HostErrorFromErrno(errno);
            done += size_t(put);
        }
        *bytesWritten = count;
        return NO_ERROR;
    }
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return handle == kStdIn ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    if (!Writes(open->access)) return ERROR_ACCESS_DENIED;
    const char* at = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = write(open->fd, at + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            *bytesWritten = uint16_t(done);
            return HostErrorFromErrno(errno);
        }
        if (put == 0) {
            *bytesWritten = uint16_t(done);
            return ERROR_DISK_FULL;
        }
        done += size_t(put);
    }
    *bytesWritten = uint16_t(done);
    return NO_ERROR;
}

APIRET DosChgFilePtr(HFILE handle, int32_t distance, uint16_t moveType, uint32_t* newPosition) {
    if (IsImageHandle(handle)) return ImageChgFilePtr(handle, distance, moveType, newPosition);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (moveType > FILE_END) return ERROR_INVALID_FUNCTION;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t base = moveType == FILE_BEGIN ? 0 : lseek(open->fd, 0, whence[moveType]);
    if (base < 0) return HostErrorFromErrno(errno);
    if (base + distance < 0) return ERROR_NEGATIVE_SEEK;
    off_t position = lseek(open->fd, base + distance, SEEK_SET);
    if (position < 0) return HostErrorFromErrno(errno);
    if (newPosition) *newPosition = position > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(position);
    return NO_ERROR;
}

// One name or, with wildcards in the last component, every normal file
// that matches (as CP/M programs expect of their delete); the first
// failure is reported after the others were tried.
APIRET DosDelete(const char* name) {
    if (ImageDriveOf(name)) return ImageDelete(name);
    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::AllowInLast, &resolved);
    if (status != NO_ERROR) return status;
    if (resolved.parts.empty()) return ERROR_ACCESS_DENIED;

    std::vector<std::string> targets;
    if (HasWildcard(resolved.parts.back())) {
        std::string pattern = resolved.parts.back();
        resolved.parts.pop_back();
        std::string folder = LinuxPathOf(resolved.drive, resolved.parts);
        HDIR search = HDIR_CREATE;
        FileFindBuf found;
        uint16_t count = 1;
        // The folders are names on disk: the search takes them as the
        // system writes them.
        std::string systemPattern = std::string(1, char('@' + resolved.drive)) + ":\\";
        if (!resolved.parts.empty()) systemPattern += SystemPathOf(resolved.parts) + "\\";
        systemPattern += pattern;
        if (DosFindFirst(systemPattern.c_str(), &search, FILE_NORMAL, &found, sizeof found, &count) != NO_ERROR)
            return ERROR_FILE_NOT_FOUND;
        // Closed also when a Ctrl-C leaves DosFindNext.
        struct SearchCloser {
            HDIR handle;
            ~SearchCloser() { DosFindClose(handle); }
        } closer{search};
        do targets.push_back(folder + "/" + LinuxNameOf(found.name));
        while (DosFindNext(search, &found, sizeof found, &count) == NO_ERROR && count == 1);
    } else {
        if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
        targets.push_back(resolved.linuxPath);
    }

    APIRET first = NO_ERROR;
    for (const std::string& target : targets) {
        struct stat status;
        APIRET result = NO_ERROR;
        // A link itself goes, never what it leads to; a folder on the way
        // must not lead outside the drives.
        if (!StaysInsideDrives(target, false)) result = ERROR_ACCESS_DENIED;
        else if (stat(target.c_str(), &status) != 0) result = HostErrorFromErrno(errno);
        else if (S_ISDIR(status.st_mode) || IsReadOnly(status)) result = ERROR_ACCESS_DENIED;
        else if (FileIsHeldOpen(status.st_dev, status.st_ino)) result = ERROR_SHARING_VIOLATION;
        else if (unlink(target.c_str()) != 0) result = HostErrorFromErrno(errno);
        if (first == NO_ERROR) first = result;
    }
    return first;
}

APIRET DosMove(const char* oldName, const char* newName) {
    if (ImageDriveOf(oldName) || ImageDriveOf(newName)) return ImageMove(oldName, newName);
    ResolvedPath source, target;
    APIRET status = ResolvePath(oldName, Wildcards::Refuse, &source);
    if (status != NO_ERROR) return status;
    status = ResolvePath(newName, Wildcards::Refuse, &target);
    if (status != NO_ERROR) return status;
    if (!source.exists) return ERROR_FILE_NOT_FOUND;
    if (source.parts.empty() || target.parts.empty()) return ERROR_ACCESS_DENIED;
    if (source.drive != target.drive) return ERROR_NOT_SAME_DEVICE;
    // rename() moves a link itself; the folders on the way must stay inside.
    if (!StaysInsideDrives(source.linuxPath, false) || !StaysInsideDrives(target.linuxPath, false))
        return ERROR_ACCESS_DENIED;
    // rename() would replace an existing target; the host refuses instead.
    // The same file under another case is a rename of its case.
    if (target.exists && !(target.status.st_dev == source.status.st_dev && target.status.st_ino == source.status.st_ino))
        return ERROR_FILE_EXISTS;
    if (FileIsHeldOpen(source.status.st_dev, source.status.st_ino)) return ERROR_SHARING_VIOLATION;
    if (target.exists) {
        // A new case for the same file: the name as it was given.
        std::vector<std::string> parent(target.parts.begin(), target.parts.end() - 1);
        parent.push_back(target.givenLast);
        target.linuxPath = LinuxPathOf(target.drive, parent);
    }
    if (rename(source.linuxPath.c_str(), target.linuxPath.c_str()) != 0) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET DosSetFileMode(const char* name, uint16_t attribute) {
    if (ImageDriveOf(name)) return ImageSetFileMode(name, attribute);
    if (attribute & ~(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) return ERROR_ACCESS_DENIED;
    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;
    if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
    if (!StaysInsideDrives(resolved.linuxPath, true)) return ERROR_ACCESS_DENIED;
    mode_t mode = resolved.status.st_mode & 07777;
    mode_t wanted = (attribute & FILE_READONLY) ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (wanted != mode && chmod(resolved.linuxPath.c_str(), wanted) != 0) return HostErrorFromErrno(errno);
    return SetExtraAttributes(resolved.linuxPath, attribute);
}

// A name with wildcards names nothing that exists: error 2.
APIRET DosQFileMode(const char* name, uint16_t* attribute) {
    if (ImageDriveOf(name)) return ImageQFileMode(name, attribute);
    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::AllowInLast, &resolved);
    if (status != NO_ERROR) return status;
    if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
    *attribute = AttributesOf(resolved.linuxPath, resolved.status);
    return NO_ERROR;
}

// Linux keeps no settable creation time: the creation fields are accepted
// and not kept. Zero date and time leave a field unchanged.
APIRET DosSetFileInfo(HFILE handle, uint16_t level, const void* info, uint16_t size) {
    if (IsImageHandle(handle)) return ImageSetFileInfo(handle, level, info, size);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (level != 1) return ERROR_INVALID_PARAMETER;
    if (size < 12) return ERROR_INVALID_PARAMETER;
    FileStatus fields{};
    memcpy(&fields, info, size < sizeof fields ? size : sizeof fields);
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if ((fields.accessDate || fields.accessTime) && !UnpackTime(fields.accessDate, fields.accessTime, &times[0]))
        return ERROR_INVALID_PARAMETER;
    if ((fields.writeDate || fields.writeTime) && !UnpackTime(fields.writeDate, fields.writeTime, &times[1]))
        return ERROR_INVALID_PARAMETER;
    if (futimens(open->fd, times) != 0) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET DosQFileInfo(HFILE handle, uint16_t level, void* info, uint16_t size) {
    if (IsImageHandle(handle)) return ImageQFileInfo(handle, level, info, size);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (level != 1) return ERROR_INVALID_PARAMETER;
    if (size < sizeof(FileStatus)) return ERROR_BUFFER_OVERFLOW;
    struct stat status;
    if (fstat(open->fd, &status) != 0) return HostErrorFromErrno(errno);
    FileStatus fields{};
    PackTime(status.st_mtime, &fields.creationDate, &fields.creationTime);
    PackTime(status.st_atime, &fields.accessDate, &fields.accessTime);
    PackTime(status.st_mtime, &fields.writeDate, &fields.writeTime);
    fields.fileSize = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status.st_size);
    unsigned long long allocated = (unsigned long long)status.st_blocks * 512;
    fields.allocatedSize = allocated > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(allocated);
    fields.attributes = AttributesOf(open->linuxPath, status);
    memcpy(info, &fields, sizeof fields);
    return NO_ERROR;
}
