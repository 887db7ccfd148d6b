// Drive letters on Linux folders, system paths to Linux paths, current
// drive and directories, and the directory services.
//
// A: is the folder the emulator was started in unless CPM_DRIVE_A names
// another; B: to Z: exist when CPM_DRIVE_<letter> names an existing folder.
// At start the current drive is the one whose root contains the working
// directory most deeply, with the rest of that path as its current
// directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/host_internal.h"

namespace host {
namespace {

// Indexed by drive number, A being 1; drivesReady lets Drives() build the table on first use.
DriveTable driveTable;
bool drivesReady = false;

// realpath resolves links and relative parts; an empty result (null, empty, missing path or no
// folder) means no drive.
std::string CanonicalFolder(const char* path) {
    char resolved[PATH_MAX];
    if (path == nullptr || *path == '\0' || realpath(path, resolved) == nullptr) return {};
    struct stat status;
    if (stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return {};
    return resolved;
}

// The components of folder below root, or false when folder is not inside.
bool SplitBelow(const std::string& root, const std::string& folder, std::vector<std::string>* parts) {
    // Prefix first, then a boundary: root "/home/a" does not contain "/home/ab", since 'b' follows
    // the prefix; root "/" needs no boundary check. A folder equal to root gives no parts and
    // true.
    if (folder.compare(0, root.size(), root) != 0) return false;
    size_t at = root.size();
    if (root != "/") {
        if (at < folder.size() && folder[at] != '/') return false;
    }
    parts->clear();
    while (at < folder.size()) {
        while (at < folder.size() && folder[at] == '/') ++at;
        size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        if (end > at) parts->push_back(folder.substr(at, end - at));
        at = end;
    }
    return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Every caller that needs the table goes through here so that it is built before use.
DriveTable& Drives() {
    if (!drivesReady) InitialiseDrives();
    return driveTable;
}

// May run again: descriptors of an earlier table are closed and image drives unmounted before the
// table is rebuilt.
void InitialiseDrives() {
    for (Drive& drive : driveTable.drives) {
        if (drive.folder >= 0) close(drive.folder);
    }
    UnmountImageDrives();
    driveTable = DriveTable{};
    drivesReady = true;
    char working[PATH_MAX];
    // A failed getcwd gives "/"; an empty canonical folder still lets drive A fall back below.
    std::string cwd = getcwd(working, sizeof working) ? CanonicalFolder(working) : std::string("/");
    for (int letter = 0; letter < kDriveCount; ++letter) {
        // Index 10 is the letter of "CPM_DRIVE_A", so letter 3 reads CPM_DRIVE_D, for drive number
        // 4.
        char name[] = "CPM_DRIVE_A";
        name[10] = char('A' + letter);
        // An image is tried first; a mounted one is present with no root or folder descriptor.
        // Only kNoImage lets the variable name a folder; any other answer leaves the root empty,
        // and such a drive is absent unless it is A.
        int image = MountImageDrive(uint16_t(letter + 1), getenv(name));
        if (image == kImageMounted) {
            driveTable.drives[letter + 1].present = true;
            driveTable.drives[letter + 1].image = true;
            continue;
        }
        std::string root = image == kNoImage ? CanonicalFolder(getenv(name)) : std::string();
        if (letter == 0 && root.empty()) root = cwd.empty() ? "/" : cwd;
        if (root.empty()) continue;
        Drive& drive = driveTable.drives[letter + 1];
        drive.present = true;
        drive.root = root;
        // Every write below the drive is resolved from this descriptor: the
        // folder the user named, even if its path is changed meanwhile.
        drive.folder = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // deepest holds the root's length plus one, so zero means none yet. Roots "/" and "/home/u"
    // with cwd "/home/u/src" pick the second, current ["src"]; on equal lengths the lower letter
    // stays, as the test is strict.
    size_t deepest = 0;
    for (int number = 1; number <= kDriveCount; ++number) {
        Drive& drive = driveTable.drives[number];
        std::vector<std::string> parts;
        if (!drive.present || drive.image || !SplitBelow(drive.root, cwd, &parts)) continue;
        if (drive.root.size() + 1 > deepest) {
            deepest = drive.root.size() + 1;
            driveTable.currentDrive = uint16_t(number);
            drive.current = parts;
        }
    }
}

// Joins with single slashes, so root "/" and ["a"] give "/a". It reads driveTable directly, so the
// table must already be built through Drives().
std::string LinuxPathOf(uint16_t drive, const std::vector<std::string>& parts) {
    std::string path = driveTable.drives[drive].root;
    for (const std::string& part : parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += part;
    }
    return path;
}

namespace {

// The names of the folder last searched for a name in another case. A
// search may take them again instead of reading the folder once more when
// the folder is the same and unchanged: same inode, same time stamps, and
// its last status change (which every new, removed or renamed entry makes,
// and which no program can set back) lay at least a second before it was
// read, so that a later change cannot carry the same (coarse) stamp.
struct FolderListing {
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {}, changed = {};
    bool usable = false;
    std::vector<std::string> names;
};
FolderListing listing;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The cached names come back only for the same path, device, inode and both time stamps, and only
// when marked usable; otherwise the folder is read again. The pointer is into the one shared cache
// and is valid until the next read replaces it.
const std::vector<std::string>* ListedNames(const std::string& folder) {
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return nullptr;
    if (listing.usable && listing.folder == folder && listing.device == status.st_dev &&
        listing.inode == status.st_ino && SameTime(listing.modified, status.st_mtim) &&
        SameTime(listing.changed, status.st_ctim))
        return &listing.names;
    struct timespec now;
    // The clock is read before the folder, so now is never later than the read's start.
    clock_gettime(CLOCK_REALTIME, &now);
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return nullptr;
    listing.names.clear();
    while (dirent* entry = readdir(directory)) listing.names.push_back(entry->d_name);
    closedir(directory);
    listing.folder = folder;
    listing.device = status.st_dev;
    listing.inode = status.st_ino;
    listing.modified = status.st_mtim;
    listing.changed = status.st_ctim;
    // Reused only when the change stamp lies two whole seconds of tv_sec behind: ctime 100.9 with
    // now 101.2 gives 1, so the listing is kept but not reused.
    listing.usable = now.tv_sec - status.st_ctim.tv_sec >= 2;
    return &listing.names;
}

}  // namespace

// The exact name, in disk encoding, is tried with lstat, so a link counts even when it dangles;
// otherwise a case-blind scan in code page 850 rules, skipping names that do not convert. Of
// several twins the bytewise smallest wins, so the choice is stable. Empty means no match or an
// unreadable folder. exactStatus is filled only for a non-link, whose lstat equals stat.
std::string MatchName(const std::string& folder, const std::string& systemName, std::optional<struct stat>* exactStatus) {
    std::string exact = LinuxNameOf(systemName);
    std::string candidate = folder + (folder.back() == '/' ? "" : "/") + exact;
    struct stat status;
    if (lstat(candidate.c_str(), &status) == 0) {  // the exact match wins
        if (exactStatus != nullptr && !S_ISLNK(status.st_mode)) *exactStatus = status;
        return exact;
    }
    const std::vector<std::string>* names = ListedNames(folder);
    if (names == nullptr) return {};
    std::string best, name;
    for (const std::string& entry : *names) {
        if (!SystemNameOf(entry.c_str(), &name) || !SameNameAnyCase(name, systemName)) continue;
        if (best.empty() || entry < best) best = entry;
    }
    return best;
}

// Joins with backslashes; a part that does not convert is kept as raw bytes.
std::string SystemPathOf(const std::vector<std::string>& parts) {
    std::string text, name;
    for (const std::string& part : parts) {
        if (!text.empty()) text += '\\';
        text += SystemNameOf(part.c_str(), &name) ? name : part;
    }
    return text;
}

namespace {

std::string lastCaseTwins;
bool caseTwinsRefused = false;

}  // namespace

// A fresh read with no cache, "." and ".." included; empty when the folder cannot be opened.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (dirent* entry = readdir(directory)) names.push_back(entry->d_name);
    closedir(directory);
    return names;
}

// Returns the sorted names matching diskName in any case, diskName among them, only when there are
// two or more; a diskName that does not convert gives none.
std::vector<std::string> CaseTwinsAmong(const std::vector<std::string>& names, const std::string& diskName) {
    std::string systemName, name;
    if (!SystemNameOf(diskName.c_str(), &systemName)) return {};
    std::vector<std::string> twins;
    for (const std::string& candidate : names) {
        if (SystemNameOf(candidate.c_str(), &name) && SameNameAnyCase(name, systemName)) twins.push_back(candidate);
    }
    if (twins.size() < 2) return {};
    std::sort(twins.begin(), twins.end());
    return twins;
}

// Stores the twins in system encoding, e.g. "FOO und foo", for LastCaseTwins and sets the flag
// HostTakeCaseTwinsRefusal clears.
APIRET RefuseCaseTwins(const std::vector<std::string>& names, const std::string& diskName) {
    std::vector<std::string> twins = CaseTwinsAmong(names, diskName);
    if (twins.empty()) return NO_ERROR;
    lastCaseTwins.clear();
    std::string name;
    for (size_t i = 0; i < twins.size(); ++i) {
        if (i > 0) lastCaseTwins += i + 1 == twins.size() ? " und " : ", ";
        lastCaseTwins += SystemNameOf(twins[i].c_str(), &name) ? name : twins[i];
    }
    caseTwinsRefused = true;
    return ERROR_DUP_NAME;
}

// The twins are looked for in the folder holding the last part.
APIRET RefuseCaseTwins(const ResolvedPath& resolved) {
    if (resolved.parts.empty()) return NO_ERROR;
    std::vector<std::string> folder(resolved.parts.begin(), resolved.parts.end() - 1);
    return RefuseCaseTwins(FolderNames(LinuxPathOf(resolved.drive, folder)), resolved.parts.back());
}

const std::string& LastCaseTwins() { return lastCaseTwins; }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

APIRET ResolvePath(const char* systemPath, Wildcards wildcards, ResolvedPath* out) {
    DriveTable& table = Drives();
    const char* rest = systemPath;
    uint16_t drive = table.currentDrive;
    // rest[1] is read only when rest[0] is not the terminator.
    if (rest[0] != '\0' && rest[1] == ':') {
        char letter = rest[0];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
        drive = uint16_t(letter - 'A' + 1);
        rest += 2;
    }
    if (!table.drives[drive].present) return ERROR_INVALID_DRIVE;
    if (table.drives[drive].image) return ERROR_NOT_SUPPORTED;  // image_drives.cpp serves it

    // The current directory's names are names on disk already; the typed
    // ones are system names still to be matched.
    std::vector<std::string> given;
    std::vector<bool> onDisk;
    // Without a leading separator the path starts from the current directory, whose parts are disk
    // names; with one it starts at the root.
    if (!IsSeparator(*rest)) {
        given = table.drives[drive].current;
        onDisk.assign(given.size(), true);
    }
    while (*rest != '\0') {
        while (IsSeparator(*rest)) ++rest;
        const char* end = rest;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        // Reached only when separators run to the end of the text.
        if (end == rest) break;
        std::string part(rest, size_t(end - rest));
        rest = end;
        if (part == ".") continue;
        if (part == "..") {
            // ".." above the root is an error, not held at the root.
            if (given.empty()) return ERROR_PATH_NOT_FOUND;
            given.pop_back();
            onDisk.pop_back();
            continue;
        }
        // Trailing dots are dropped, as the original file system did: "FOO."
        // names FOO.
        size_t last = part.find_last_not_of('.');
        // "FOO.." becomes "FOO"; a part of dots only, such as "...", finds no other character and
        // stays as it is.
        if (last != std::string::npos) part.erase(last + 1);
        if (part.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
        given.push_back(part);
        onDisk.push_back(false);
    }

    // Only typed parts are checked: a wildcard is allowed just in the last part under AllowInLast;
    // in the last part it is ERROR_INVALID_NAME, earlier ERROR_PATH_NOT_FOUND.
    for (size_t i = 0; i < given.size(); ++i) {
        bool isLast = i + 1 == given.size();
        if (!onDisk[i] && HasWildcard(given[i]) && !(isLast && wildcards == Wildcards::AllowInLast))
            return isLast ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
    }

    out->drive = drive;
    out->givenLast.clear();
    // The last part as given, in disk encoding, without case matching.
    if (!given.empty()) out->givenLast = onDisk.back() ? given.back() : LinuxNameOf(given.back());
    out->parts.clear();
    out->exists = true;
    std::string folder = table.drives[drive].root;
    for (size_t i = 0; i < given.size(); ++i) {
        bool isLast = i + 1 == given.size();
        // The status of an exact match that is no link is the one stat would
        // give: taken from the match, not asked for again.
        std::optional<struct stat> known;
        std::string real = onDisk[i]            ? given[i]
                           : HasWildcard(given[i]) ? std::string()
                                                   : MatchName(folder, given[i], &known);
        // A missing last part leaves exists false and the typed name (or pattern) as last part,
        // for a caller that creates it; a missing earlier part fails.
        if (real.empty()) {
            if (!isLast) return ERROR_PATH_NOT_FOUND;
            out->exists = false;
            real = HasWildcard(given[i]) ? given[i] : LinuxNameOf(given[i]);
        }
        out->parts.push_back(real);
        folder = LinuxPathOf(drive, out->parts);
        // With exists false, status is left unset.
        if (!out->exists) break;
        struct stat status;
        if (known) {
            status = *known;
        } else if (stat(folder.c_str(), &status) != 0) {
            if (!isLast) return ERROR_PATH_NOT_FOUND;
            out->exists = false;  // a dangling link counts as missing
            break;
        }
        // stat follows links, so a link to a folder serves as a folder on the way.
        if (!isLast && !S_ISDIR(status.st_mode)) return ERROR_PATH_NOT_FOUND;
        if (isLast) out->status = status;
    }
    out->linuxPath = LinuxPathOf(drive, out->parts);
    // For a path naming the drive's root the loop did not run, so the status is taken here.
    if (given.empty() && stat(out->linuxPath.c_str(), &out->status) != 0) out->exists = false;
    return NO_ERROR;
}

}  // namespace host

using namespace host;

// A bad name reports as a missing path; the target must be an existing folder with search
// permission, and its disk-name parts become the current directory.
APIRET DosChDir(const char* path) {
    if (ImageDriveOf(path)) return ImageDirectory(path, true);
    ResolvedPath resolved;
    APIRET status = ResolvePath(path, Wildcards::Refuse, &resolved);
    if (status == ERROR_INVALID_NAME) return ERROR_PATH_NOT_FOUND;
    if (status != NO_ERROR) return status;
    if (!resolved.exists || !S_ISDIR(resolved.status.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (access(resolved.linuxPath.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    Drives().drives[resolved.drive].current = resolved.parts;
    return NO_ERROR;
}

APIRET DosMkDir(const char* path) {
    if (ImageDriveOf(path)) return ImageDirectory(path, false);
    ResolvedPath resolved;
    APIRET status = ResolvePath(path, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;
    if (resolved.parts.empty()) return ERROR_ACCESS_DENIED;  // a drive's root
    // An existing name is refused, as case twins when it has any.
    if (resolved.exists) {
        status = RefuseCaseTwins(resolved);
        return status != NO_ERROR ? status : APIRET(ERROR_ACCESS_DENIED);
    }
    // The parent is opened beneath the drive's folder descriptor and the folder made relative to
    // it.
    int folder = OpenParentBeneath(resolved.drive, resolved.parts);
    if (folder < 0) return BeneathError(folder);
    int made = mkdirat(folder, resolved.parts.back().c_str(), 0777);
    // errno is saved before close, which may change it.
    int error = errno;
    close(folder);
    return made == 0 ? APIRET(NO_ERROR) : HostErrorFromErrno(error);
}

APIRET DosRmDir(const char* path) {
    if (ImageDriveOf(path)) return ImageDirectory(path, false);
    ResolvedPath resolved;
    APIRET status = ResolvePath(path, Wildcards::Refuse, &resolved);
    if (status != NO_ERROR) return status;
    if (!resolved.exists) return ERROR_PATH_NOT_FOUND;
    if (!S_ISDIR(resolved.status.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (resolved.parts.empty()) return ERROR_CURRENT_DIRECTORY;  // a drive's root
    // Neither a drive's root nor any drive's current directory may go.
    for (uint16_t number = 1; number <= kDriveCount; ++number) {
        const Drive& drive = Drives().drives[number];
        if (!drive.present) continue;
        // Paths are compared as Linux path strings.
        if (drive.root == resolved.linuxPath || LinuxPathOf(number, drive.current) == resolved.linuxPath)
            return ERROR_CURRENT_DIRECTORY;
    }
    // Case twins are refused before removing, as the name alone does not pick one of them.
    status = RefuseCaseTwins(resolved);
    if (status != NO_ERROR) return status;
    int folder = OpenParentBeneath(resolved.drive, resolved.parts);
    if (folder < 0) return BeneathError(folder);
    int removed = unlinkat(folder, resolved.parts.back().c_str(), AT_REMOVEDIR);
    int error = errno;
    close(folder);
    return removed == 0 ? APIRET(NO_ERROR) : HostErrorFromErrno(error);
}

// Drive 0 is the current drive; the path has no drive or leading backslash, and the root is ""
// with length 1. A null or short buffer gets the needed length and ERROR_BUFFER_OVERFLOW, e.g.
// ["SRC","LIB"] needs 8; length must never be null.
APIRET DosQCurDir(uint16_t drive, char* buffer, uint16_t* length) {
    DriveTable& table = Drives();
    if (drive == 0) drive = table.currentDrive;
    if (drive > kDriveCount || !table.drives[drive].present) return ERROR_INVALID_DRIVE;
    std::string text = SystemPathOf(table.drives[drive].current);
    size_t needed = text.size() + 1;
    if (needed > 0xFFFF) return ERROR_FILENAME_EXCED_RANGE;
    if (buffer == nullptr || *length < needed) {
        *length = uint16_t(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    memcpy(buffer, text.c_str(), needed);
    *length = uint16_t(needed);
    return NO_ERROR;
}

// Bit 0 is A, so drives A and C give map 5; a null pointer is skipped.
APIRET DosQCurDisk(uint16_t* drive, uint32_t* driveMap) {
    DriveTable& table = Drives();
    uint32_t map = 0;
    for (int number = 1; number <= kDriveCount; ++number) {
        if (table.drives[number].present) map |= 1u << (number - 1);
    }
    if (drive) *drive = table.currentDrive;
    if (driveMap) *driveMap = map;
    return NO_ERROR;
}

// Only the drive changes; each drive keeps its own current directory.
APIRET DosSelectDisk(uint16_t drive) {
    DriveTable& table = Drives();
    if (drive < 1 || drive > kDriveCount || !table.drives[drive].present) return ERROR_INVALID_DRIVE;
    table.currentDrive = drive;
    return NO_ERROR;
}

// The figures of the drive's folder: 512-byte sectors, one allocation unit
// per file-system fragment. Counts beyond 32 bits are capped.
APIRET DosQFSInfo(uint16_t drive, uint16_t level, FsAllocate* info, uint16_t size) {
    DriveTable& table = Drives();
    if (drive == 0) drive = table.currentDrive;
    if (drive > kDriveCount || !table.drives[drive].present) return ERROR_INVALID_DRIVE;
    if (level != 1) return ERROR_INVALID_PARAMETER;
    if (size < sizeof(FsAllocate)) return ERROR_BUFFER_OVERFLOW;
    if (table.drives[drive].image) return ImageQFSInfo(drive, info);
    struct statvfs figures;
    if (statvfs(table.drives[drive].root.c_str(), &figures) != 0) return HostErrorFromErrno(errno);
    // A zero f_frsize falls back to f_bsize; a 4096-byte fragment gives 8 sectors per unit, one
    // below 512 still 1.
    unsigned long fragment = figures.f_frsize ? figures.f_frsize : figures.f_bsize;
    auto cap = [](unsigned long long value) { return uint32_t(std::min<unsigned long long>(value, 0xFFFFFFFFu)); };
    info->fileSystemId = 0;
    info->bytesPerSector = 512;
    info->sectorsPerUnit = cap(std::max<unsigned long>(fragment / 512, 1));
    info->units = cap(figures.f_blocks);
    info->availableUnits = cap(figures.f_bavail);
    return NO_ERROR;
}

// Allows a wildcard in the last part and needs no existing file; size must cover the terminator.
APIRET HostPathOf(const char* systemPath, char* linuxPath, size_t size) {
    ResolvedPath resolved;
    APIRET status = ResolvePath(systemPath, Wildcards::AllowInLast, &resolved);
    if (status != NO_ERROR) return status;
    if (resolved.linuxPath.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    memcpy(linuxPath, resolved.linuxPath.c_str(), resolved.linuxPath.size() + 1);
    return NO_ERROR;
}

// Reads and clears the flag, so each refusal is reported once.
bool HostTakeCaseTwinsRefusal() {
    bool refused = caseTwinsRefused;
    caseTwinsRefused = false;
    return refused;
}
