// Write-side access beneath a drive's folder: a path below the drive is
// resolved and opened in one step relative to the descriptor of the drive's
// folder, so that no host process can swap a folder on the way for a link
// between a check and the use (the time-of-check race of a look at the
// resolved path followed by an open by name).
//
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS does it in the
// kernel. Where openat2 is missing (ENOSYS, or a filter that refuses it),
// a walk does the same one component at a time: each is opened with
// O_NOFOLLOW relative to the descriptor of the folder before it, and a link
// met on the way is read through its own descriptor and followed only when
// it is relative and stays beneath the drive's folder. Both refuse with
// EXDEV a path that would leave the folder (an absolute link among them).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "host/host_internal.h"
#include "host/host_testing.h"

namespace host {
namespace {

enum class Method { Unknown, Openat2, Walk };
Method method = Method::Unknown;
bool walkForced = false;

constexpr int kLinkLimit = 40;  // as the kernel's own (ELOOP beyond)
constexpr int kRetryLimit = 64; // openat2's EAGAIN: a rename elsewhere during a lookup

long Openat2(int folder, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = uint64_t(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return syscall(SYS_openat2, folder, path, &how, sizeof how);
#else
    (void)folder, (void)path, (void)flags, (void)mode;
    errno = ENOSYS;
    return -1;
#endif
}

bool UseOpenat2(int folder) {
    if (walkForced) return false;
    if (method == Method::Unknown) {
        long probe = Openat2(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        // ENOSYS: an older kernel; EPERM: a system-call filter that does
        // not know openat2.
        method = probe < 0 && (errno == ENOSYS || errno == EPERM) ? Method::Walk : Method::Openat2;
        if (probe >= 0) close(int(probe));
    }
    return method == Method::Openat2;
}

void Split(const std::string& path, std::deque<std::string>* into, bool atFront) {
    std::deque<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (atFront) into->insert(into->begin(), parts.begin(), parts.end());
    else into->insert(into->end(), parts.begin(), parts.end());
}

// The folders opened so far, the drive's own folder (not owned) below them.
class FolderStack {
public:
    explicit FolderStack(int root) : root_(root) {}
    ~FolderStack() {
        for (int fd : opened_) close(fd);
    }
    int Top() const { return opened_.empty() ? root_ : opened_.back(); }
    void Push(int fd) { opened_.push_back(fd); }
    bool Pop() {
        if (opened_.empty()) return false;
        close(opened_.back());
        opened_.pop_back();
        return true;
    }

private:
    int root_;
    std::vector<int> opened_;
};

// A link's text read through the descriptor of the link itself (O_PATH |
// O_NOFOLLOW), so it is the link that was met, not whatever the name holds
// a moment later. -errno when the name is no link (EINVAL) or is gone.
int ReadLinkAt(int folder, const std::string& name, std::string* text) {
    int link = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -errno;
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(link, "", buffer, sizeof buffer);
    int error = errno;
    close(link);
    if (length < 0) return -error;
    if (size_t(length) >= sizeof buffer) return -ENAMETOOLONG;
    text->assign(buffer, size_t(length));
    return 0;
}

int Walk(int root, const std::string& path, int flags, mode_t mode) {
    FolderStack folders(root);
    std::deque<std::string> pending;
    Split(path, &pending, false);
    int links = 0;
    while (!pending.empty()) {
        std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!folders.Pop()) return -EXDEV;  // above the drive's folder
            continue;
        }
        bool last = pending.empty();
        int fd = last ? openat(folders.Top(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                      : openat(folders.Top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (!last) {
                folders.Push(fd);
                continue;
            }
            // O_PATH with O_NOFOLLOW opens a link itself: follow it instead.
            struct stat status;
            if (!(flags & O_PATH) || fstat(fd, &status) != 0 || !S_ISLNK(status.st_mode)) return fd;
            close(fd);
        } else {
            int error = errno;
            // A link gives ELOOP (O_NOFOLLOW) or ENOTDIR (O_DIRECTORY); an
            // existing name under O_EXCL stays EEXIST, as openat2 leaves it.
            if (error != ELOOP && error != ENOTDIR) return -error;
            std::string text;
            int read = ReadLinkAt(folders.Top(), name, &text);
            if (read == -EINVAL) return -error;  // no link: the first answer stands
            if (read < 0) return read;
            if (++links > kLinkLimit) return -ELOOP;
            if (text.empty()) return -ENOENT;
            if (text[0] == '/') return -EXDEV;  // an absolute link leaves the folder
            Split(text, &pending, true);
            continue;
        }
        std::string text;
        int read = ReadLinkAt(folders.Top(), name, &text);
        if (read < 0) return read;
        if (++links > kLinkLimit) return -ELOOP;
        if (text.empty()) return -ENOENT;
        if (text[0] == '/') return -EXDEV;
        Split(text, &pending, true);
    }
    // The path named a folder itself (the drive's, or one a link led to).
    int fd = openat(folders.Top(), ".", (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC, mode);
    return fd < 0 ? -errno : fd;
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (!path.empty()) path += '/';
        path += parts[i];
    }
    return path.empty() ? std::string(".") : path;
}

}  // namespace

int OpenBeneathPath(int root, const std::string& path, int flags, mode_t mode) {
    if (root < 0) return -EACCES;  // the drive's folder could not be opened at start
    flags |= O_CLOEXEC;
    if (UseOpenat2(root)) {
        for (int attempt = 0; attempt < kRetryLimit; ++attempt) {
            long fd = Openat2(root, path.c_str(), flags, mode);
            if (fd >= 0) return int(fd);
            if (errno != EAGAIN) return -errno;
        }
        return -EAGAIN;
    }
    return Walk(root, path, flags, mode);
}

int OpenBeneath(uint16_t drive, const std::vector<std::string>& parts, int flags, mode_t mode) {
    return OpenBeneathPath(Drives().drives[drive].folder, Joined(parts, parts.size()), flags, mode);
}

int OpenParentBeneath(uint16_t drive, const std::vector<std::string>& parts) {
    if (parts.empty()) return -EINVAL;
    return OpenBeneathPath(Drives().drives[drive].folder, Joined(parts, parts.size() - 1),
                           O_PATH | O_DIRECTORY, 0);
}

APIRET BeneathError(int negativeErrno) {
    return negativeErrno == -EXDEV ? APIRET(ERROR_ACCESS_DENIED) : HostErrorFromErrno(-negativeErrno);
}

}  // namespace host

void HostResolveByWalk(bool on) { host::walkForced = on; }
