// Completing paths typed by the user: drive prefix, current directory, and
// the components "." and ".." resolved.
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "tackle/data.h"
#include "tackle/tackle.h"

static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

static bool HasDrivePrefix(const char* path, size_t length) {
    return length >= 2 && path[1] == ':' && IsLetter(path[0]);
}

// Each entry point calls this first, so tackleData's drive and drive map reflect the moment of the
// call.
static void RefreshDrives() { DosQCurDisk(&tackleData.drive, &tackleData.driveMap); }

// The temporary buffer of a path routine, released on every return.
struct PathBuffer {
    char* text = nullptr;
    size_t length = 0;
    ~PathBuffer() { std::free(text); }
    bool Allocate(size_t size) { return (text = static_cast<char*>(std::malloc(size))) != nullptr; }
    // There is no bounds check, so each caller sizes Allocate for the longest text it can build.
    void Append(char c) { text[length++] = c; }
    void Append(const char* s, size_t n) { std::memcpy(text + length, s, n); length += n; }
    char Last() const { return length ? text[length - 1] : '\0'; }
};

uint16_t UTLEVALPATH(const char* path, char* buffer, uint16_t* size) {
    RefreshDrives();
    if (path == nullptr) path = "";
    size_t pathLength = std::strlen(path);

    char prefix[2];
    uint16_t drive;
    const char* rest = path;
    if (HasDrivePrefix(path, pathLength)) {
        prefix[0] = path[0];  // kept as written
        drive = uint16_t(UpperLetter(path[0]) - 'A' + 1);
        rest += 2;
    } else {
        prefix[0] = char('A' + tackleData.drive - 1);
        drive = tackleData.drive;
    }
    prefix[1] = ':';
    size_t restLength = std::strlen(rest);
    bool relative = rest[0] != '\\';

    uint16_t directoryLength = 0;
    if (relative) {
        // A null buffer asks only for the length, and ERROR_BUFFER_OVERFLOW is the expected
        // answer.
        APIRET status = DosQCurDir(drive, nullptr, &directoryLength);
        if (status != NO_ERROR && status != ERROR_BUFFER_OVERFLOW) return status;
    }

    PathBuffer out;
    // Room for the drive prefix, the root backslash, the current directory, a separator and the
    // rest, plus two bytes for a possible added backslash and the terminator.
    if (!out.Allocate(2 + 1 + directoryLength + 1 + restLength + 2)) return ERROR_NOT_ENOUGH_MEMORY;
    out.Append(prefix, 2);
    out.Append('\\');
    // Just after "D:\"; a ".." that would remove anything before this point fails.
    const size_t rootEnd = out.length;
    if (relative) {
        uint16_t length = directoryLength;
        APIRET status = DosQCurDir(drive, out.text + out.length, &length);
        if (status != NO_ERROR) return status;
        size_t current = std::strlen(out.text + out.length);
        out.length += current;
        // An empty current directory needs no separator, because the root backslash already serves
        // as one.
        if (current != 0 && restLength != 0) out.Append('\\');
    } else {
        ++rest;  // the backslash already written stands for it
    }

    // Component by component; the output ends with a backslash whenever a
    // component starts.
    while (*rest != '\0') {
        if (rest[0] == '.' && rest[1] == '\\') {
            rest += 2;
        } else if (rest[0] == '.' && rest[1] == '\0') {
            rest += 1;
            if (out.Last() == '\\') --out.length;
        } else if (rest[0] == '.' && rest[1] == '.' && (rest[2] == '\\' || rest[2] == '\0')) {
            if (out.length <= rootEnd) return ERROR_PATH_NOT_FOUND;
            if (out.Last() == '\\') --out.length;
            while (out.length > 2 && out.Last() != '\\') --out.length;
            if (out.length > 2) --out.length;  // the backslash before the component
            rest += 2;
            if (*rest == '\\') {
                out.Append('\\');
                ++rest;
            }
        } else {
            while (*rest != '\0' && *rest != '\\') out.Append(*rest++);
            if (*rest == '\\') out.Append(*rest++);
        }
    }
    // Taken when ".." or a final "." removed the root backslash: "A:\SUB\.." ends as "A:" and is
    // turned back into "A:\".
    if (out.length == 2) out.Append('\\');
    out.text[out.length] = '\0';

    size_t needed = out.length + 1;
    // A result whose size the 16-bit size word cannot hold is refused.
    if (needed > 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
    // This allows a two-call use: with no buffer, or one too small, *size receives the size needed
    // including the terminator. On success, *size is instead the length without the terminator.
    if (buffer == nullptr || needed > *size) {
        *size = uint16_t(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, out.text, needed);
    *size = uint16_t(out.length);
    return NO_ERROR;
}

// Attribute of a path, with "nothing of that name" told apart from other
// failures: NO_ERROR, ERROR_FILE_NOT_FOUND, or the host's other error.
static APIRET QueryPath(const char* path, uint16_t* attribute) {
    APIRET status = DosQFileMode(path, attribute);
    // A missing directory along the way is reported the same as a missing final name.
    return status == ERROR_PATH_NOT_FOUND ? APIRET(ERROR_FILE_NOT_FOUND) : status;
}

// flags collect what was found: 4 when a drive was given; 2 for an absolute path, a directory
// part, or a path naming a directory; 1 when the last name is a file or does not exist.
uint16_t UTLPARSEPATH(const char* path, char* buffer, uint16_t pathLength, uint16_t* size, PathInfo* info) {
    RefreshDrives();
    PathInfo result{0, 0, 0};
    // Every return hands back what is known so far (the offsets stay 0 on failure).
    auto finish = [&](APIRET status) -> uint16_t {
        // Only the offsets are reset; flags set before a failure are still handed back.
        if (status != NO_ERROR) result.directoryOffset = result.fileOffset = 0;
        if (info) *info = result;
        return status;
    };

    size_t length = path ? strnlen(path, pathLength) : 0;
    const char* rest = path;
    uint16_t drive = tackleData.drive;
    if (length >= 2 && path[1] == ':') {
        if (!IsLetter(path[0])) return finish(ERROR_INVALID_DRIVE);
        drive = uint16_t(UpperLetter(path[0]) - 'A' + 1);
        // The drive's bit in driveMap must be set: E: is drive 5 and needs bit 4.
        if (!(tackleData.driveMap & (uint32_t(1) << (drive - 1)))) return finish(ERROR_INVALID_DRIVE);
        result.flags |= 4;
        rest += 2;
        length -= 2;
    }
    bool relative = length == 0 || rest[0] != '\\';

    uint16_t directoryLength = 0;
    if (relative) {
        APIRET status = DosQCurDir(drive, nullptr, &directoryLength);
        if (status != NO_ERROR && status != ERROR_BUFFER_OVERFLOW) return finish(status);
    }

    PathBuffer out;
    if (!out.Allocate(2 + 1 + directoryLength + 1 + length + 1)) return finish(ERROR_NOT_ENOUGH_MEMORY);
    out.Append(char('A' + drive - 1));
    out.Append(':');
    result.directoryOffset = 2;

    bool tested = false;
    if (!relative) {
        result.flags |= 2;
        out.Append('\\');
        ++rest;
        --length;
    } else {
        out.Append('\\');
        uint16_t bufferLength = directoryLength;
        APIRET status = DosQCurDir(drive, out.text + out.length, &bufferLength);
        if (status != NO_ERROR) return finish(status);
        out.length += std::strlen(out.text + out.length);
        // An empty path means the current directory itself, so nothing is queried.
        if (length == 0)
            tested = true;  // the current directory itself: nothing to test
        else if (out.Last() != '\\')
            out.Append('\\');
    }

    if (!tested) {
        // The directory part, up to the last backslash, must be a directory.
        size_t lastBackslash = length;
        for (size_t i = length; i > 0; --i)
            if (rest[i - 1] == '\\') {
                lastBackslash = i - 1;
                break;
            }
        uint16_t attribute = 0;
        if (lastBackslash != length) {
            result.flags |= 2;
            // Queries the directory part alone: "SUB\FILE.TXT" relative to A:\CUR queries
            // "A:\CUR\SUB".
            out.Append(rest, lastBackslash);
            out.text[out.length] = '\0';
            APIRET status = QueryPath(out.text, &attribute);
            // A missing directory and a file standing where a directory is needed both give
            // ERROR_PATH_NOT_FOUND.
            if (status == ERROR_FILE_NOT_FOUND || (status == NO_ERROR && !(attribute & FILE_DIRECTORY)))
                return finish(ERROR_PATH_NOT_FOUND);
            if (status != NO_ERROR) return finish(status);
            // rest now starts at that backslash, so the remainder appended next begins with it.
            rest += lastBackslash;
            length -= lastBackslash;
        }
        out.Append(rest, length);
        out.text[out.length] = '\0';
        APIRET status = QueryPath(out.text, &attribute);
        // A name that does not exist is no error here; like an existing file, it sets flag 1.
        if (status == NO_ERROR && (attribute & FILE_DIRECTORY))
            result.flags |= 2;
        else if (status == NO_ERROR || status == ERROR_FILE_NOT_FOUND)
            result.flags |= 1;
        else
            return finish(status);
    }
    out.text[out.length] = '\0';

    // The checked path is absolute, so UTLEVALPATH only resolves "." and ".." and applies its own
    // buffer and size rules to the caller's buffer.
    APIRET status = UTLEVALPATH(out.text, buffer, size);
    if (status != NO_ERROR) return finish(status);
    // The index just after the last backslash of the final text, for example 7 for
    // "A:\SUB\FILE.TXT".
    if (result.flags & 1) result.fileOffset = uint16_t(std::strrchr(buffer, '\\') - buffer + 1);
    return finish(NO_ERROR);
}
