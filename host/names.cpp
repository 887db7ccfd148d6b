// Error numbers, the 8.3 form and its wildcards, attributes and packed
// dates.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/host_internal.h"

// errno to host error numbers: the one table of the layer.
APIRET HostErrorFromErrno(int error) {
    static const struct {
        int error;
        APIRET host;
    } table[] = {
        {0, NO_ERROR},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {ELOOP, ERROR_PATH_NOT_FOUND},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EBUSY, ERROR_ACCESS_DENIED},
        {ETXTBSY, ERROR_SHARING_VIOLATION},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {ENODEV, ERROR_INVALID_DRIVE},
        {ENXIO, ERROR_INVALID_DRIVE},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EROFS, ERROR_WRITE_PROTECT},
        {EEXIST, ERROR_FILE_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EINTR, ERROR_INTERRUPT},
        {EFBIG, ERROR_DISK_FULL},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EILSEQ, ERROR_INVALID_NAME},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {E2BIG, ERROR_FILENAME_EXCED_RANGE},
        {ENOEXEC, ERROR_BAD_FORMAT},
        {EIO, ERROR_GEN_FAILURE},
    };
    for (const auto& entry : table) {
        if (entry.error == error) return entry.host;
    }
    return ERROR_GEN_FAILURE;
}

namespace host {
namespace {

// Characters that a name of the original file system cannot hold (code
// page 850 letters are fine).
bool IsNameCharacter(unsigned char c) {
    return c > ' ' && c != 0x7F && c != 0xFF && strchr("\"*+,/:;<=>?[\\]|", c) == nullptr;
}

uint8_t Upper(char c) { return UpperCp850(uint8_t(c)); }

// One part (base or extension): '*' takes the rest, '?' one character or
// nothing at the end.
bool MatchPart(const char* pattern, size_t patternLength, const char* name, size_t nameLength) {
    size_t n = 0;
    for (size_t p = 0; p < patternLength; ++p) {
        char c = pattern[p];
        if (c == '*') return true;
        if (c == '?') {
            if (n < nameLength) ++n;
            continue;
        }
        if (n >= nameLength || Upper(c) != Upper(name[n])) return false;
        ++n;
    }
    return n == nameLength;
}

// A whole name against a pattern without a dot: '*' spans everything.
bool MatchWhole(const char* pattern, const char* name) {
    for (;; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (MatchWhole(pattern + 1, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*pattern == '\0') return *name == '\0';
        if (*pattern == '?') {
            if (*name == '\0') return MatchWhole(pattern + 1, name);
            continue;
        }
        if (Upper(*pattern) != Upper(*name)) return false;
    }
}

constexpr const char* kAttributeName = "user.cpm.attributes";
constexpr uint16_t kExtraAttributes = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

}  // namespace

bool IsShortName(const char* name) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return true;
    size_t base = 0, extension = 0;
    bool dot = false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '.') {
            if (dot || base == 0) return false;
            dot = true;
            continue;
        }
        if (!IsNameCharacter((unsigned char)*c)) return false;
        if (dot) ++extension;
        else ++base;
    }
    return base >= 1 && base <= 8 && extension <= 3 && !(dot && extension == 0);
}

// A pattern with a dot matches base and extension apart ("*.*" and
// "????????.???" also match names without an extension, "FOO." only a name
// without one); a pattern without a dot matches the whole name.
bool MatchPattern(const char* pattern, const char* name) {
    const char* patternDot = strrchr(pattern, '.');
    if (patternDot == nullptr) return MatchWhole(pattern, name);
    const char* nameDot = strcmp(name, "..") == 0 ? name + 1 : strrchr(name, '.');
    size_t nameBase = nameDot ? size_t(nameDot - name) : strlen(name);
    const char* nameExtension = nameDot ? nameDot + 1 : "";
    return MatchPart(pattern, size_t(patternDot - pattern), name, nameBase) &&
           MatchPart(patternDot + 1, strlen(patternDot + 1), nameExtension, strlen(nameExtension));
}

// Read-only is the owner's missing write permission; hidden, system and
// archive live in an extended attribute where the file system keeps one.
uint16_t AttributesOf(const std::string& linuxPath, const struct stat& status) {
    uint16_t attributes = 0;
    if (!(status.st_mode & S_IWUSR)) attributes |= FILE_READONLY;
    if (S_ISDIR(status.st_mode)) attributes |= FILE_DIRECTORY;
    unsigned char extra = 0;
    if (getxattr(linuxPath.c_str(), kAttributeName, &extra, 1) == 1) attributes |= extra & kExtraAttributes;
    return attributes;
}

// Keeps hidden, system and archive; without support for extended
// attributes they are silently not kept.
APIRET SetExtraAttributes(int fd, const char* path, uint16_t attributes) {
    unsigned char extra = (unsigned char)(attributes & kExtraAttributes);
    if (extra == 0) {
        int removed = path ? removexattr(path, kAttributeName) : fremovexattr(fd, kAttributeName);
        if (removed != 0 && errno != ENODATA && errno != ENOTSUP) return HostErrorFromErrno(errno);
        return NO_ERROR;
    }
    int set = path ? setxattr(path, kAttributeName, &extra, 1, 0) : fsetxattr(fd, kAttributeName, &extra, 1, 0);
    if (set != 0 && errno != ENOTSUP) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

// Local time; dates before 1980 become 1 January 1980, after 2107 the end
// of 2107.
void PackTime(time_t time, uint16_t* date, uint16_t* packedTime) {
    struct tm local;
    localtime_r(&time, &local);
    int year = local.tm_year + 1900;
    if (year < 1980) {
        *date = (1 << 5) | 1;
        *packedTime = 0;
        return;
    }
    if (year > 2107) {
        *date = uint16_t((127 << 9) | (12 << 5) | 31);
        *packedTime = uint16_t((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    *packedTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

bool UnpackTime(uint16_t date, uint16_t packedTime, struct timespec* out) {
    struct tm local {};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = packedTime >> 11;
    local.tm_min = (packedTime >> 5) & 0x3F;
    local.tm_sec = (packedTime & 0x1F) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0) return false;
    time_t time = mktime(&local);
    if (time == time_t(-1)) return false;
    out->tv_sec = time;
    out->tv_nsec = 0;
    return true;
}

}  // namespace host
