// Files by name and by handle, with the sharing modes of the original host
// honoured among the handles of this process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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

// rename() without replacing an existing target, also where the file system
// lacks RENAME_NOREPLACE (the target is then looked for first).
int RenameNoReplace(int from, const std::string& fromName, int into, const std::string& intoName) {
    if (renameat2(from, fromName.c_str(), into, intoName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat existing;
    if (fstatat(into, intoName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(from, fromName.c_str(), into, intoName.c_str());
}

// A descriptor closed when it goes out of scope (negative: none, or -errno).
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    void Take(int fd) {
        Close();
        fd_ = fd;
    }
    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// An existing file opened for writing (or to be replaced), beneath the
// drive's folder: a link on the way or the file itself that leads out of
// the drive's folder gives -EXDEV. Read and write where the file allows
// both, so that the handle can hold its sharing locks (read locks).
int OpenForWriting(const ResolvedPath& resolved, uint16_t access) {
    int flags = access == OPEN_ACCESS_READWRITE ? O_RDWR : O_WRONLY;
    int fd = OpenBeneath(resolved.drive, resolved.parts, O_RDWR | O_NOCTTY);
    if (fd == -EACCES && flags == O_WRONLY) fd = OpenBeneath(resolved.drive, resolved.parts, O_WRONLY | O_NOCTTY);
    if (fd != -EXDEV) return fd;
    // A character device (/dev/null) is no file to protect: it may be
    // written through a link. Whatever the path holds when it is opened
    // (without creating or cutting anything) must be one.
    struct stat status;
    int probe = open(resolved.linuxPath.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) return -EXDEV;
    bool device = fstat(probe, &status) == 0 && S_ISCHR(status.st_mode);
    close(probe);
    if (!device) return -EXDEV;
    // Without waiting, should a pipe have taken its place meanwhile.
    fd = open(resolved.linuxPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -errno;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        close(fd);
        return -EXDEV;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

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
    OpenRequest request;
    if (APIRET status = TakeOpenRequest(openFlag, openMode, &request)) return status;
    const auto [access, sharing, ifExists, ifNew] = request;

    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;

    HFILE slot = FreeHandle();
    if (slot == 0) return ERROR_TOO_MANY_OPEN_FILES;

    Descriptor fd;
    Descriptor folder;  // where a new file was made, to take it back on failure
    uint16_t done = FILE_EXISTED;
    bool replace = false;
    if (resolved.exists) {
        if (S_ISDIR(resolved.status.st_mode)) return ERROR_ACCESS_DENIED;
        // Making or replacing a name that several files match (case twins)
        // would leave one of them to stand for it.
        if (ifExists != OPEN_ACTION_OPEN_IF_EXISTS && (status = RefuseCaseTwins(resolved)) != NO_ERROR) return status;
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
        if (Writes(access) || replace) {
            fd.Take(OpenForWriting(resolved, access));
            if (fd.Get() < 0) return BeneathError(fd.Get());
        } else {
            // Reading follows links wherever they lead.
            fd.Take(open(resolved.linuxPath.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
            if (fd.Get() < 0) return HostErrorFromErrno(errno);
        }
        done = replace ? FILE_TRUNCATED : FILE_EXISTED;
    } else {
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        if (resolved.parts.empty()) return ERROR_ACCESS_DENIED;
        folder.Take(OpenParentBeneath(resolved.drive, resolved.parts));
        if (folder.Get() < 0) return BeneathError(folder.Get());
        // A file created read-only is still writable through this handle.
        constexpr int kCreate = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        fd.Take(openat(folder.Get(), resolved.parts.back().c_str(), kCreate, (attribute & FILE_READONLY) ? 0444 : 0666));
        if (fd.Get() < 0) return HostErrorFromErrno(errno);
        done = FILE_CREATED;
    }
    // A new file is taken back when it cannot be handed out.
    auto fail = [&](APIRET error) {
        fd.Close();
        if (done == FILE_CREATED) unlinkat(folder.Get(), resolved.parts.back().c_str(), 0);
        return error;
    };

    // Everything further is decided on the file that was opened.
    struct stat opened;
    if (fstat(fd.Get(), &opened) != 0) return fail(HostErrorFromErrno(errno));
    if (S_ISDIR(opened.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (done == FILE_EXISTED || done == FILE_TRUNCATED) {
        if ((Writes(access) || replace) && IsReadOnly(opened)) return fail(ERROR_ACCESS_DENIED);
    }
    if (SharingConflicts(opened.st_dev, opened.st_ino, access, sharing)) return fail(ERROR_SHARING_VIOLATION);
    if (S_ISREG(opened.st_mode) && (status = HoldSharingAcrossProcesses(fd.Get(), access, sharing)) != NO_ERROR)
        return fail(status);
    // Only a regular file is cut; a device (such as /dev/null) is opened.
    if (replace && S_ISREG(opened.st_mode) && ftruncate(fd.Get(), 0) != 0) return fail(HostErrorFromErrno(errno));
    if (done != FILE_EXISTED) {
        SetExtraAttributes(fd.Get(), nullptr, attribute);
        if (initialSize != 0 && S_ISREG(opened.st_mode) && ftruncate(fd.Get(), off_t(initialSize)) != 0)
            return fail(HostErrorFromErrno(errno));
    }
    OpenHandle& record = handles[slot];
    record.fd = fd.Release();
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

namespace {

// Reads up to count bytes of fd into buffer, from position or (position
// negative) from the descriptor's own position, until the file ends.
APIRET ReadFile(int fd, void* buffer, uint16_t count, off_t position, uint16_t* bytesRead) {
    char* at = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = position < 0 ? read(fd, at + done, count - done)
                                   : pread(fd, at + done, count - done, position + off_t(done));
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

// Writes count bytes to fd, at position or at the descriptor's own one. A
// full disk is reported (112) also when part of the data was taken, so that
// no caller mistakes the short write for success.
APIRET WriteFile(int fd, const void* buffer, uint16_t count, off_t position, uint16_t* bytesWritten) {
    const char* at = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = position < 0 ? write(fd, at + done, count - done)
                                   : pwrite(fd, at + done, count - done, position + off_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            *bytesWritten = uint16_t(done);
            return put == 0 ? APIRET(ERROR_DISK_FULL) : HostErrorFromErrno(errno);
        }
        done += size_t(put);
    }
    *bytesWritten = uint16_t(done);
    return NO_ERROR;
}

}  // namespace

APIRET DosRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead) {
    CheckInterrupt();
    if (IsImageHandle(handle)) return ImageRead(handle, buffer, count, bytesRead);
    *bytesRead = 0;
    if (handle == kStdIn) return ReadKeyboardBytes(buffer, count, bytesRead);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return handle <= kStdErr ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    if (!Reads(open->access)) return ERROR_ACCESS_DENIED;
    return ReadFile(open->fd, buffer, count, -1, bytesRead);
}

APIRET DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* bytesWritten) {
    CheckInterrupt();
    if (IsImageHandle(handle)) return ImageWrite(handle, buffer, count, bytesWritten);
    *bytesWritten = 0;
    if (handle == kStdOut) {
        WriteScreen(static_cast<const char*>(buffer), count);
        *bytesWritten = count;
        return NO_ERROR;
    }
    if (handle == kStdErr) {  // code page 850 translated as for the screen, unbuffered
        FlushScreen();
        std::string translated(size_t(count) * 3, '\0');
        translated.resize(TranslateText(static_cast<const char*>(buffer), count, translated.data()));
        NoteErrorOutput(translated.data(), translated.size());
        const char* at = translated.data();
        size_t done = 0;
        while (done < translated.size()) {
            ssize_t put = write(STDERR_FILENO, at + done, translated.size() - done);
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
    return WriteFile(open->fd, buffer, count, -1, bytesWritten);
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

APIRET HostReadAt(HFILE handle, uint32_t position, void* buffer, uint16_t count, uint16_t* bytesRead) {
    CheckInterrupt();
    *bytesRead = 0;
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) {
        uint32_t reached;
        APIRET status = DosChgFilePtr(handle, int32_t(position), FILE_BEGIN, &reached);
        return status == NO_ERROR ? DosRead(handle, buffer, count, bytesRead) : status;
    }
    if (!Reads(open->access)) return ERROR_ACCESS_DENIED;
    return ReadFile(open->fd, buffer, count, off_t(position), bytesRead);
}

APIRET HostWriteAt(HFILE handle, uint32_t position, const void* buffer, uint16_t count, uint16_t* bytesWritten) {
    CheckInterrupt();
    *bytesWritten = 0;
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) {
        uint32_t reached;
        APIRET status = DosChgFilePtr(handle, int32_t(position), FILE_BEGIN, &reached);
        return status == NO_ERROR ? DosWrite(handle, buffer, count, bytesWritten) : status;
    }
    if (!Writes(open->access)) return ERROR_ACCESS_DENIED;
    return WriteFile(open->fd, buffer, count, off_t(position), bytesWritten);
}

namespace host {
namespace {

// One name in an open folder (beneath its drive's folder). What a link
// leads to decides whether it may go (a folder, a read-only file, a file
// held open), but the link itself goes, never what it leads to.
APIRET DeleteIn(int folder, const std::vector<std::string>& names, const std::string& name) {
    APIRET result = RefuseCaseTwins(names, name);
    if (result != NO_ERROR) return result;
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, 0) != 0) return HostErrorFromErrno(errno);
    if (S_ISDIR(status.st_mode) || IsReadOnly(status)) return ERROR_ACCESS_DENIED;
    if (FileIsHeldOpen(status.st_dev, status.st_ino)) return ERROR_SHARING_VIOLATION;
    Descriptor marker;
    int mark = -1;
    if ((result = MarkForRemoval(folder, name, &mark)) != NO_ERROR) return result;
    marker.Take(mark);
    if (unlinkat(folder, name.c_str(), 0) != 0) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

}  // namespace
}  // namespace host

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
        std::vector<std::string> folderParts(resolved.parts.begin(), resolved.parts.end() - 1);
        HDIR search = HDIR_CREATE;
        FileFindBuf found;
        uint16_t count = 1;
        // The folders are names on disk: the search takes them as the
        // system writes them.
        std::string systemPattern = std::string(1, char('@' + resolved.drive)) + ":\\";
        if (!folderParts.empty()) systemPattern += SystemPathOf(folderParts) + "\\";
        systemPattern += pattern;
        if (DosFindFirst(systemPattern.c_str(), &search, FILE_NORMAL, &found, sizeof found, &count) != NO_ERROR)
            return ERROR_FILE_NOT_FOUND;
        // Closed also when a Ctrl-C leaves DosFindNext.
        struct SearchCloser {
            HDIR handle;
            ~SearchCloser() { DosFindClose(handle); }
        } closer{search};
        do targets.push_back(LinuxNameOf(found.name));
        while (DosFindNext(search, &found, sizeof found, &count) == NO_ERROR && count == 1);
    } else {
        if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
        targets.push_back(resolved.parts.back());
    }

    // The folder is opened once, beneath its drive's folder: no target can
    // be reached through a folder swapped for a link meanwhile.
    Descriptor folder;
    folder.Take(OpenParentBeneath(resolved.drive, resolved.parts));
    if (folder.Get() < 0) return BeneathError(folder.Get());
    std::vector<std::string> names =
        FolderNames(LinuxPathOf(resolved.drive, {resolved.parts.begin(), resolved.parts.end() - 1}));
    APIRET first = NO_ERROR;
    for (const std::string& target : targets) {
        APIRET result = DeleteIn(folder.Get(), names, target);
        if (first == NO_ERROR) first = result;
    }
    return first;
}

namespace host {
namespace {

// The two names of a rename or a replacement: resolved on one drive, the
// source an existing file that no other file matches (case twins) and no
// one holds open with others denied.
APIRET ResolveMove(const char* sourceName, const char* targetName, ResolvedPath* source, ResolvedPath* target) {
    APIRET status = ResolvePath(sourceName, Wildcards::Refuse, source);
    if (status != NO_ERROR) return status;
    status = ResolvePath(targetName, Wildcards::Refuse, target);
    if (status != NO_ERROR) return status;
    if (!source->exists) return ERROR_FILE_NOT_FOUND;
    if (source->parts.empty() || target->parts.empty()) return ERROR_ACCESS_DENIED;
    if (source->drive != target->drive) return ERROR_NOT_SAME_DEVICE;
    if ((status = RefuseCaseTwins(*source)) != NO_ERROR) return status;
    if (FileIsHeldOpen(source->status.st_dev, source->status.st_ino)) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;
}

// The folders of both names, opened beneath the drive's folder; a link as
// the last name is what moves, never what it leads to.
APIRET OpenMoveFolders(const ResolvedPath& source, const ResolvedPath& target, Descriptor* from, Descriptor* into) {
    from->Take(OpenParentBeneath(source.drive, source.parts));
    if (from->Get() < 0) return BeneathError(from->Get());
    into->Take(OpenParentBeneath(target.drive, target.parts));
    if (into->Get() < 0) return BeneathError(into->Get());
    return NO_ERROR;
}

}  // namespace
}  // namespace host

APIRET DosMove(const char* oldName, const char* newName) {
    if (ImageDriveOf(oldName) || ImageDriveOf(newName)) return ImageMove(oldName, newName);
    ResolvedPath source, target;
    APIRET status = ResolveMove(oldName, newName, &source, &target);
    if (status != NO_ERROR) return status;
    // The target may not be a name that several files match either.
    if (target.exists && (status = RefuseCaseTwins(target)) != NO_ERROR) return status;
    // rename() would replace an existing target; the host refuses instead.
    // The same file under another case is a rename of its case.
    bool sameFile = target.exists && target.status.st_dev == source.status.st_dev &&
                    target.status.st_ino == source.status.st_ino;
    if (target.exists && !sameFile) return ERROR_FILE_EXISTS;
    // A new case for the same file: the name as it was given.
    std::string targetName = sameFile ? target.givenLast : target.parts.back();

    Descriptor from, into;
    if ((status = OpenMoveFolders(source, target, &from, &into)) != NO_ERROR) return status;
    const std::string& sourceName = source.parts.back();
    struct stat fromFolder, intoFolder;
    if (fstat(from.Get(), &fromFolder) == 0 && fstat(into.Get(), &intoFolder) == 0 &&
        fromFolder.st_dev == intoFolder.st_dev && fromFolder.st_ino == intoFolder.st_ino && sourceName == targetName)
        return NO_ERROR;  // the name it has already
    Descriptor marker;
    int mark = -1;
    if ((status = MarkForRemoval(from.Get(), sourceName, &mark)) != NO_ERROR) return status;
    marker.Take(mark);
    if (RenameNoReplace(from.Get(), sourceName, into.Get(), targetName) != 0) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET DosSetFileMode(const char* name, uint16_t attribute) {
    if (ImageDriveOf(name)) return ImageSetFileMode(name, attribute);
    if (attribute & ~(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) return ERROR_ACCESS_DENIED;
    ResolvedPath resolved;
    APIRET status = ResolvePath(name, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;
    if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
    // The file itself, opened beneath the drive's folder; one this process
    // may not read is reached through its O_PATH descriptor's name in /proc.
    Descriptor fd;
    fd.Take(OpenBeneath(resolved.drive, resolved.parts, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    std::string procPath;
    if (fd.Get() == -EACCES) {
        fd.Take(OpenBeneath(resolved.drive, resolved.parts, O_PATH));
        if (fd.Get() >= 0) procPath = "/proc/self/fd/" + std::to_string(fd.Get());
    }
    if (fd.Get() < 0) return BeneathError(fd.Get());
    struct stat opened;
    if (fstat(fd.Get(), &opened) != 0) return HostErrorFromErrno(errno);
    mode_t mode = opened.st_mode & 07777;
    mode_t wanted = (attribute & FILE_READONLY) ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (wanted != mode) {
        int changed = procPath.empty() ? fchmod(fd.Get(), wanted) : chmod(procPath.c_str(), wanted);
        if (changed != 0) return HostErrorFromErrno(errno);
    }
    return SetExtraAttributes(fd.Get(), procPath.empty() ? nullptr : procPath.c_str(), attribute);
}

APIRET DosNewSize(HFILE handle, uint32_t size) {
    if (IsImageHandle(handle)) return ImageNewSize(handle, size);
    OpenHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (!Writes(open->access)) return ERROR_ACCESS_DENIED;
    while (ftruncate(open->fd, off_t(size)) != 0)
        if (errno != EINTR) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

APIRET HostReplaceFile(const char* sourceName, const char* targetName) {
    if (ImageDriveOf(sourceName) || ImageDriveOf(targetName)) return ImageReplace(sourceName, targetName);
    ResolvedPath source, target;
    APIRET status = ResolveMove(sourceName, targetName, &source, &target);
    if (status != NO_ERROR) return status;
    Descriptor from, into;
    if ((status = OpenMoveFolders(source, target, &from, &into)) != NO_ERROR) return status;
    const std::string& name = target.parts.back();
    Descriptor marker;
    struct stat old;
    if (fstatat(into.Get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        // The replaced name itself: a link is replaced, never followed.
        if (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && IsReadOnly(old))) return ERROR_ACCESS_DENIED;
        if ((status = RefuseCaseTwins(target)) != NO_ERROR) return status;
        if (FileIsHeldOpen(old.st_dev, old.st_ino)) return ERROR_SHARING_VIOLATION;
        int mark = -1;
        if ((status = MarkForRemoval(into.Get(), name, &mark)) != NO_ERROR) return status;
        marker.Take(mark);
        // The replacement keeps the permissions of the file it replaces.
        if (S_ISREG(old.st_mode)) fchmodat(from.Get(), source.parts.back().c_str(), old.st_mode & 07777, 0);
    }
    if (renameat(from.Get(), source.parts.back().c_str(), into.Get(), name.c_str()) != 0)
        return HostErrorFromErrno(errno);
    return NO_ERROR;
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
