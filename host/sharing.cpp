// Sharing modes across processes: two emulators on one folder refuse each
// other's conflicting opens, deletes and renames as the handles of one
// process do (files.cpp keeps those).
//
// Each handle on a regular file holds open-file-description read locks on
// single bytes far beyond any file's data, one byte per access and per deny
// mode it has; a conflicting handle of another process shows as a lock on
// the opposite byte. Read locks never conflict with each other, so handles
// only ever test, never wait, and a host tool that does not lock is never
// blocked (the locks are advisory and lie beyond the end of the file).
//
// A new handle first takes its own locks and then tests: of two handles
// made at the same moment, at least one sees the other (both may refuse, in
// that rare case; never both succeed). Delete and rename take the removal
// byte the same way before they test for deny modes, and a handle with a
// deny mode tests it after taking its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_internal.h"

namespace host {
namespace {

// The bytes, at the top of the range a lock can reach.
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
enum LockByte : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kRemoving = 4 };

struct flock LockOf(short type, off_t byte, off_t length = 1) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + byte;
    lock.l_len = length;
    lock.l_pid = 0;  // required for open-file-description locks
    return lock;
}

enum class Taken { Yes, Conflict, Unsupported };

Taken Take(int fd, off_t byte, off_t length = 1) {
    struct flock lock = LockOf(F_RDLCK, byte, length);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Taken::Yes;
    // A host tool's write lock over the whole file covers the bytes too.
    if (errno == EAGAIN || errno == EACCES) return Taken::Conflict;
    return Taken::Unsupported;  // EINVAL, ENOLCK, EBADF (not open for reading): no sharing across processes
}

// Whether a descriptor of another open file description holds a lock on
// the bytes (own locks never show).
bool Held(int fd, off_t byte, off_t length = 1) {
    struct flock lock = LockOf(F_WRLCK, byte, length);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// The bytes of a set (bit n: byte n) as runs of neighbours, one system
// call each: a handle of the BDOS (read-write, others denied) takes its
// four bytes in one and tests the others in one.
template <typename Call>
bool EachRun(unsigned bytes, Call call) {
    for (off_t byte = 0; byte <= kRemoving; ++byte) {
        if (!(bytes & (1u << byte))) continue;
        off_t length = 1;
        while (byte + length <= kRemoving && (bytes & (1u << (byte + length)))) ++length;
        if (!call(byte, length)) return false;
        byte += length - 1;
    }
    return true;
}

}  // namespace

APIRET HoldSharingAcrossProcesses(int fd, uint16_t access, uint16_t sharing) {
    unsigned own = 0, opposite = 0;
    auto need = [&](bool wanted, off_t byte, off_t other) {
        if (!wanted) return;
        own |= 1u << byte;
        opposite |= 1u << other;
    };
    need(Reads(access), kReads, kDeniesRead);
    need(Writes(access), kWrites, kDeniesWrite);
    need(DeniesRead(sharing), kDeniesRead, kReads);
    need(DeniesWrite(sharing), kDeniesWrite, kWrites);
    // A file being deleted or renamed by another process right now.
    if (DeniesRead(sharing) || DeniesWrite(sharing)) opposite |= 1u << kRemoving;
    Taken taken = Taken::Yes;
    EachRun(own, [&](off_t byte, off_t length) { return (taken = Take(fd, byte, length)) == Taken::Yes; });
    if (taken == Taken::Unsupported) return NO_ERROR;
    if (taken == Taken::Conflict) return ERROR_SHARING_VIOLATION;
    bool clear = EachRun(opposite, [&](off_t byte, off_t length) { return !Held(fd, byte, length); });
    return clear ? APIRET(NO_ERROR) : APIRET(ERROR_SHARING_VIOLATION);
}

APIRET MarkForRemoval(int folder, const std::string& name, int* marker) {
    *marker = -1;
    // The file itself: a link goes without touching what it leads to. A file
    // this process may not read cannot carry the mark and is not checked.
    int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return NO_ERROR;
    struct stat status;
    Taken taken = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? Take(fd, kRemoving) : Taken::Unsupported;
    if (taken != Taken::Yes) {
        close(fd);
        // A write lock over the whole file (a mounted image, a host tool's)
        // holds it as it holds opens.
        return taken == Taken::Conflict ? APIRET(ERROR_SHARING_VIOLATION) : APIRET(NO_ERROR);
    }
    if (Held(fd, kDeniesRead, 2)) {
        close(fd);
        return ERROR_SHARING_VIOLATION;
    }
    *marker = fd;
    return NO_ERROR;
}

}  // namespace host
