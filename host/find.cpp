// Directory searches. A search takes a snapshot of the folder when it
// starts and hands out its entries in a stable order: "." and ".." first
// (never in a drive's root), then the names sorted without regard to case.
// Only names of the 8.3 form are visible, and names that differ only in
// case only once.
#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "host/host_internal.h"

namespace host {
namespace {

// One slot of the handle table: entries is the snapshot taken by DosFindFirst, next is the index
// of the first entry not yet handed out, and active marks a handle that DosFindNext and
// DosFindClose accept.
struct Search {
    bool active = false;
    std::vector<FileFindBuf> entries;
    size_t next = 0;
};

// Slot 0 is never handed out, because HDIR_CREATE starts its scan at 2; slot 1 is HDIR_SYSTEM. The
// table grows one slot at a time, up to 0x100 handles.
std::vector<Search> searches(2);  // index 1: the standing search handle

// Linux keeps no creation time, so the creation fields repeat the modification time. Sizes are
// clamped to 32 bits: a 5 GB file reports FFFFFFFFh. Allocated size is st_blocks * 512, and
// directories report 0 for both sizes. The name is copied with its zero byte, so the caller must
// pass a name of at most 12 characters.
FileFindBuf EntryOf(const char* name, const std::string& linuxPath, const struct stat& status) {
    FileFindBuf entry{};
    PackTime(status.st_mtime, &entry.creationDate, &entry.creationTime);
    PackTime(status.st_atime, &entry.accessDate, &entry.accessTime);
    PackTime(status.st_mtime, &entry.writeDate, &entry.writeTime);
    bool directory = S_ISDIR(status.st_mode);
    entry.fileSize = directory ? 0 : status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status.st_size);
    unsigned long long allocated = directory ? 0 : (unsigned long long)status.st_blocks * 512;
    entry.allocatedSize = allocated > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(allocated);
    entry.attributes = AttributesOf(linuxPath, status);
    entry.nameLength = uint8_t(strlen(name));
    memcpy(entry.name, name, entry.nameLength + 1);
    return entry;
}

// Normal files always; directories, hidden and system files only when asked.
bool Wanted(uint16_t attributes, uint16_t asked) {
    if ((attributes & FILE_DIRECTORY) && !(asked & FILE_DIRECTORY)) return false;
    if ((attributes & FILE_HIDDEN) && !(asked & FILE_HIDDEN)) return false;
    if ((attributes & FILE_SYSTEM) && !(asked & FILE_SYSTEM)) return false;
    return true;
}

// The pattern is split after its last slash, or else after a drive colon. "B:\SUB\*.ASM" gives
// folder "B:\SUB\" and name "*.ASM"; "B:FOO" gives folder "B:" and name "FOO".
APIRET Collect(const char* pattern, uint16_t asked, std::vector<FileFindBuf>* entries) {
    if (ImageDriveOf(pattern)) return ImageCollect(pattern, asked, entries);
    const char* cut = nullptr;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') cut = c;
    }
    const char* name = cut ? cut + 1 : (pattern[0] != '\0' && pattern[1] == ':') ? pattern + 2 : pattern;
    std::string folderPath(pattern, size_t(name - pattern));
    // "B:\" is the root; "B:" or "" the current directory.
    ResolvedPath folder;
    APIRET status = ResolvePath(folderPath.c_str(), Wildcards::Refuse, &folder);
    // A malformed folder part is reported the way a missing folder is.
    if (status == ERROR_INVALID_NAME) return ERROR_PATH_NOT_FOUND;
    if (status != NO_ERROR) return status;
    if (!folder.exists || !S_ISDIR(folder.status.st_mode)) return ERROR_PATH_NOT_FOUND;
    std::string wanted(name);
    // Trailing dots are dropped only when the name has no wildcard, so "README." looks for
    // "README". A name made only of dots, such as "..", is kept as it is.
    size_t last = wanted.find_last_not_of('.');
    if (last != std::string::npos && wanted.find_first_of("*?") == std::string::npos) wanted.erase(last + 1);
    // A pattern that ends in a separator, such as "B:\SUB\", names no file.
    if (wanted.empty()) return ERROR_NO_MORE_FILES;

    const std::string& base = folder.linuxPath;
    auto pathOf = [&](const char* entryName) { return base + (base.back() == '/' ? "" : "/") + entryName; };
    // Empty parts means the drive's root, which has no "." or ".." entries.
    if (!folder.parts.empty()) {
        for (const char* dots : {".", ".."}) {
            if (!MatchPattern(wanted.c_str(), dots)) continue;
            struct stat status;
            // For "..", the parent is stat'ed by resolving the folder's parts without the last
            // one.
            std::string path = dots[1] ? LinuxPathOf(folder.drive, {folder.parts.begin(), folder.parts.end() - 1}) : base;
            if (stat(path.c_str(), &status) != 0) continue;
            FileFindBuf entry = EntryOf(dots, path, status);
            if (Wanted(entry.attributes, asked)) entries->push_back(entry);
        }
    }
    // Each name with its system form (code page 850).
    DIR* directory = opendir(base.c_str());
    if (directory == nullptr) return HostErrorFromErrno(errno);
    std::vector<std::pair<std::string, std::string>> names;
    std::string systemName;
    while (dirent* entry = readdir(directory)) {
        // Linux dot names are skipped here, since "." and ".." were added above. Names with no
        // code page 850 form are skipped too.
        if (entry->d_name[0] == '.' || !SystemNameOf(entry->d_name, &systemName)) continue;
        if (!IsShortName(systemName.c_str()) || !MatchPattern(wanted.c_str(), systemName.c_str())) continue;
        names.emplace_back(systemName, entry->d_name);
    }
    closedir(directory);
    // The sort compares code page 850 capitals, then length, then raw bytes. Case twins therefore
    // sit next to each other, with the byte-order first of them leading: "FOO.TXT" sorts before
    // "Foo.txt".
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        const std::string &x = a.first, &y = b.first;
        for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
            uint8_t p = UpperCp850(uint8_t(x[i])), q = UpperCp850(uint8_t(y[i]));
            if (p != q) return p < q;
        }
        if (x.size() != y.size()) return x.size() < y.size();
        return x < y;
    });
    // Names that differ only in case (case twins) are one name to the
    // system: only the file it opens is shown, the one whose name is the
    // name in capitals when there is one, else the first in byte order.
    auto sameName = [](const std::string& x, const std::string& y) { return SameNameAnyCase(x, y); };
    // Each pass takes one run of case twins starting at i, keeps a single member in slot i and
    // erases the rest, so i moves forward by one.
    for (size_t i = 0; i < names.size();) {
        size_t end = i + 1;
        while (end < names.size() && sameName(names[i].first, names[end].first)) ++end;
        size_t chosen = i;
        for (size_t j = i; j < end; ++j) {
            std::string capitals = names[j].first;
            for (char& c : capitals) c = char(UpperCp850(uint8_t(c)));
            if (capitals == names[j].first) {
                chosen = j;
                break;
            }
        }
        if (chosen != i) names[i] = names[chosen];
        // After the erase, the run is gone apart from its chosen member, and the next run starts
        // at i + 1.
        names.erase(names.begin() + long(i) + 1, names.begin() + long(end));
        ++i;
    }
    for (const auto& [shown, onDisk] : names) {
        std::string path = pathOf(onDisk.c_str());
        struct stat status;
        // Entries the stat call cannot reach are left out of the results.
        if (stat(path.c_str(), &status) != 0) continue;  // a dangling link
        // Devices, pipes and sockets are not listed.
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) continue;
        FileFindBuf entry = EntryOf(shown.c_str(), path, status);
        if (Wanted(entry.attributes, asked)) entries->push_back(entry);
    }
    // A search whose filters leave nothing reports the same result as a pattern with no match.
    return entries->empty() ? ERROR_NO_MORE_FILES : NO_ERROR;
}

// At most min(*count, resultLength / 36) entries are copied, and a null count asks for 1. For
// example, resultLength 100 with *count 5 hands out 2 entries.
APIRET Hand(Search& search, FileFindBuf* result, uint16_t resultLength, uint16_t* count) {
    uint16_t wanted = count ? *count : 1;
    uint16_t room = uint16_t(resultLength / sizeof(FileFindBuf));
    if (wanted == 0 || room == 0) return ERROR_BUFFER_OVERFLOW;
    if (wanted > room) wanted = room;
    uint16_t handed = 0;
    while (handed < wanted && search.next < search.entries.size()) result[handed++] = search.entries[search.next++];
    if (count) *count = handed;
    return handed == 0 ? ERROR_NO_MORE_FILES : NO_ERROR;
}

}  // namespace
}  // namespace host

using namespace host;

// HDIR_CREATE takes the lowest free slot from 2 upward. HDIR_SYSTEM may be used at any time. Any
// other handle must already be active, and its search starts over.
APIRET DosFindFirst(const char* pattern, HDIR* searchHandle, uint16_t attribute, FileFindBuf* result,
                    uint16_t resultLength, uint16_t* count) {
    HDIR handle = *searchHandle;
    if (handle == HDIR_CREATE) {
        handle = 2;
        while (handle < searches.size() && searches[handle].active) ++handle;
        if (handle == searches.size()) {
            if (handle >= 0x100) return ERROR_TOO_MANY_OPEN_FILES;
            searches.emplace_back();
        }
    } else if (handle != HDIR_SYSTEM && (handle >= searches.size() || !searches[handle].active)) {
        return ERROR_INVALID_HANDLE;
    }
    Search& search = searches[handle];
    // The slot is cleared before collecting. If the collect fails, the handle is left inactive,
    // and an earlier search on it is lost.
    search = Search{};
    // A count of 0 is refused, with *count set to 0.
    if (count) {
        uint16_t wanted = *count;
        *count = 0;
        if (wanted == 0) return ERROR_INVALID_PARAMETER;
        *count = wanted;
    }
    APIRET status = Collect(pattern, attribute, &search.entries);
    if (status != NO_ERROR) {
        if (count) *count = 0;
        return status;
    }
    // Only a search that found entries becomes active and has its handle written back.
    search.active = true;
    *searchHandle = handle;
    return Hand(search, result, resultLength, count);
}

APIRET DosFindNext(HDIR searchHandle, FileFindBuf* result, uint16_t resultLength, uint16_t* count) {
    // One of the layer's Ctrl-C safe points.
    CheckInterrupt();
    if (searchHandle >= searches.size() || !searches[searchHandle].active) {
        if (count) *count = 0;
        // An unused HDIR_SYSTEM reads as an ended search rather than a bad handle.
        return searchHandle == HDIR_SYSTEM ? ERROR_NO_MORE_FILES : ERROR_INVALID_HANDLE;
    }
    return Hand(searches[searchHandle], result, resultLength, count);
}

APIRET DosFindClose(HDIR searchHandle) {
    if (searchHandle >= searches.size() || !searches[searchHandle].active) return ERROR_INVALID_HANDLE;
    // Resetting the slot makes it free for the next HDIR_CREATE.
    searches[searchHandle] = Search{};
    return NO_ERROR;
}
