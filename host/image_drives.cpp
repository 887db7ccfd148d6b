// Drives on disk images: the drive variable's value, the mount at start,
// and the host services on the CP/M file system inside (disks/). Each
// service of files.cpp, find.cpp and drives.cpp hands a path or handle of
// an image drive here first; the rest of the system calls the same
// services for both kinds of drive.
//
// "CPM_DRIVE_B=/path/disk.img,kpii,ro": the image, the cpmtools format
// (CPMTOOLSFMT or ibm-3740 when none is given, as for cpmtools), ",ro" to
// mount read-only. A value that names an existing path as a whole is
// taken as that path. Files on an image are named by the user area in
// force (HostSetUserArea) and their 8.3 name; there are no folders. Every
// change reaches the image before the service returns.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "disks/disks.h"
#include "host/host_internal.h"

namespace host {
namespace {

constexpr const char* kDiskDefinitions = "/etc/cpmtools/diskdefs";

// One slot per drive letter, indexed like DriveTable (1 = A:). MountImageDrive fills a slot and
// UnmountImageDrives resets every slot; disk stays null when the image was not mounted.
struct ImageDrive {
    std::unique_ptr<disks::Disk> disk;
    bool named = false;   // the variable named an image
    // Set by MountImageDrive either when the mount failed or when the drive is only readable and a
    // reason was given; HostQImageDriveNote hands it out for every named drive, empty or not.
    std::string note;     // the line for the start (German), or empty
    // Taken from stat's st_mtime at mount; FileTime falls back to it for an entry whose update
    // stamp has zero days.
    time_t modified = 0;  // the image's last write: the date of files without stamps
};
std::array<ImageDrive, kDriveCount + 1> imageDrives;
// Kept within 0 to 15 by HostSetUserArea. FileNameOf and every List call use it, so changing it
// changes which files all the services below see.
uint8_t userArea = 0;

// An open file on an image keeps its CP/M name, not a directory position, so each read, write,
// seek and query looks the file up again by drive and name.
struct ImageHandle {
    bool open = false;
    uint16_t drive = 0;
    disks::FileName name;
    // Byte offset of the next read or write, kept in 64 bits; ImageChgFilePtr reports it clamped
    // to 0xFFFFFFFF.
    uint64_t position = 0;
    uint16_t access = 0;
    uint16_t sharing = 0;
    // Handed to Write and Truncate so that a file ImageOpen created or replaced with the read-only
    // attribute can still be filled through the handle that made it.
    bool madeReadOnly = false;  // created read-only: still written through this handle
};
// A handle number is its slot index plus 0x4000, so slot 0 is handle 0x4000 and slot 3 is 0x4003.
constexpr HFILE kFirstImageHandle = 0x4000;
// ImageOpen reuses a closed slot before it adds one, and fails with ERROR_TOO_MANY_OPEN_FILES only
// when all 255 slots are open.
constexpr size_t kImageHandleLimit = 255;
// Grows one slot at a time in ImageOpen and is emptied only by UnmountImageDrives; a closed slot
// is reset to a default ImageHandle (open false) and so is free again.
std::vector<ImageHandle> imageHandles;

// The one CP/M directory search (BDOS 17 and 18).
struct {
    // Set by a first search and cleared when the directory runs out or at unmount; a following
    // search without it ends at once with ERROR_NO_MORE_FILES.
    bool active = false;
    uint16_t drive = 0;
    // The first 15 bytes of the caller's FCB, copied at the first search so every later call
    // matches against the same pattern; HostImageSearch reads byte 0 and bytes 1 to 14.
    uint8_t fcb[15] = {};
    // Index of the directory entry where the next search resumes: one past the last match.
    uint32_t next = 0;
} search;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Maps a disk status to a host error; TooLarge shares ERROR_DISK_FULL with DiskFull, and
// DirectoryFull becomes ERROR_CANNOT_MAKE.
APIRET ErrorOf(disks::Status status) {
    switch (status) {
        case disks::Status::Ok: return NO_ERROR;
        case disks::Status::NotFound: return ERROR_FILE_NOT_FOUND;
        case disks::Status::Exists: return ERROR_FILE_EXISTS;
        case disks::Status::ReadOnlyFile: return ERROR_ACCESS_DENIED;
        case disks::Status::ReadOnlyDisk: return ERROR_WRITE_PROTECT;
        case disks::Status::DiskFull: return ERROR_DISK_FULL;
        case disks::Status::DirectoryFull: return ERROR_CANNOT_MAKE;
        case disks::Status::TooLarge: return ERROR_DISK_FULL;
        case disks::Status::IoError: return ERROR_GEN_FAILURE;
    }
    // Reached only for a value outside the enumerators listed above.
    return ERROR_GEN_FAILURE;
}

// Dereferences the slot's disk without a check, so the drive must be one that ImageDriveOf or
// HostDriveIsImage accepted and that holds a mounted disk.
disks::Disk& DiskOf(uint16_t drive) { return *imageDrives[drive].disk; }

// A change made: it reaches the image now. A drive whose image could not
// take it is only read from then on, so nothing makes it worse.
APIRET Committed(uint16_t drive, APIRET status) {
    // Commit runs whatever status came in, so a partial write or a delete loop with some failures
    // still sends what did change to the image; on success the incoming status is returned
    // unchanged.
    if (!DiskOf(drive).Commit()) {
        // From then on ReadOnly() is true for the drive, so later opens for writing and moves
        // report ERROR_WRITE_PROTECT.
        DiskOf(drive).SetReadOnly("das Abbild konnte nicht geschrieben werden");
        return ERROR_GEN_FAILURE;
    }
    return status;
}

// The drive and the name below the root ("" for the root itself) of a
// system path on an image drive. "." is the root; a folder is not there.
APIRET ParseImagePath(const char* path, uint16_t* drive, std::string* name) {
    *drive = ImageDriveOf(path);
    // A folder drive or a bad drive prefix gives 0, reported as 15.
    if (*drive == 0) return ERROR_INVALID_DRIVE;
    // Strips an "X:" prefix; path[1] is read only when path[0] is not the terminator.
    const char* rest = (path[0] != '\0' && path[1] == ':') ? path + 2 : path;
    std::vector<std::string> parts;
    // Splits at runs of separators: "B:\.\FOO.TXT" gives the single part "FOO.TXT", and "B:\"
    // gives none, which is the root.
    while (*rest != '\0') {
        while (IsSeparator(*rest)) ++rest;
        const char* end = rest;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        std::string part(rest, size_t(end - rest));
        rest = end;
        // Empty parts, from doubled or trailing separators, and "." are skipped, so "B:." and
        // "B:\\" both name the root.
        if (part.empty() || part == ".") continue;
        // ".." is refused even at the root, since there is nothing above it.
        if (part == "..") return ERROR_PATH_NOT_FOUND;
        // "FOO." names FOO, as on folder drives.
        size_t last = part.find_last_not_of('.');
        // Trailing dots go: "FOO." becomes "FOO" and "A.TXT." becomes "A.TXT". A part made only of
        // dots other than "." and ".." has no non-dot character and is kept as it is.
        if (last != std::string::npos) part.erase(last + 1);
        parts.push_back(part);
    }
    // Two or more parts would need a folder, and an image has none.
    if (parts.size() > 1) return ERROR_PATH_NOT_FOUND;
    *name = parts.empty() ? std::string() : parts.front();
    return NO_ERROR;
}

// The CP/M name of a file to open, create or change.
APIRET FileNameOf(const std::string& name, disks::FileName* file) {
    // An empty name is the root, which cannot be opened or changed as a file.
    if (name.empty()) return ERROR_ACCESS_DENIED;  // the root is no file
    if (HasWildcard(name)) return ERROR_INVALID_NAME;
    // When MakeFileName refuses the name, the lengths decide the error. "LONGNAME1.TXT" has 9
    // characters before the dot and gives 206, and "A.TEXT" has a 4-character extension and also
    // gives 206; any other refusal gives 123.
    if (!disks::MakeFileName(userArea, name.c_str(), file)) {
        size_t dot = name.find('.');
        bool tooLong = (dot == std::string::npos ? name.size() : dot) > 8 ||
                       (dot != std::string::npos && name.size() - dot - 1 > 3);
        return tooLong ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
    }
    return NO_ERROR;
}

// The drive and the file of a name with its drive prefix (no wildcards).
APIRET ImageFileOf(const char* name, uint16_t* drive, disks::FileName* file) {
    std::string text;
    // A parse error passes through unchanged; a root path then fails in FileNameOf with 5.
    if (APIRET status = ParseImagePath(name, drive, &text)) return status;
    return FileNameOf(text, file);
}

ImageHandle* HandleOf(HFILE handle) {
    // Refuses numbers below 0x4000 and at or past the last slot; a closed slot inside the range
    // also gives null, so a stale handle reads as invalid.
    if (handle < kFirstImageHandle || size_t(handle - kFirstImageHandle) >= imageHandles.size()) return nullptr;
    ImageHandle& open = imageHandles[handle - kFirstImageHandle];
    return open.open ? &open : nullptr;
}

// Checks a new request against each open handle on the same drive and file, in both directions.
// For example, a handle open for reading with deny-write conflicts with a new write request, and a
// new request with deny-read conflicts with any handle that reads.
bool SharingConflicts(uint16_t drive, const disks::FileName& name, uint16_t access, uint16_t sharing) {
    for (const ImageHandle& open : imageHandles) {
        if (!open.open || open.drive != drive || !(open.name == name)) continue;
        if ((DeniesRead(open.sharing) && Reads(access)) || (DeniesWrite(open.sharing) && Writes(access)) ||
            (DeniesRead(sharing) && Reads(open.access)) || (DeniesWrite(sharing) && Writes(open.access)))
            return true;
    }
    return false;
}

// Delete and rename are refused while a handle denies others anything.
bool HeldOpen(uint16_t drive, const disks::FileName& name) {
    // Only handles with a sharing mode other than deny-none count, so a file held open only with
    // deny-none can still be deleted or renamed.
    for (const ImageHandle& open : imageHandles)
        if (open.open && open.drive == drive && open.name == name && open.sharing != OPEN_SHARE_DENYNONE) return true;
    return false;
}

// The CP/M system attribute appears as hidden; this mapping never sets FILE_SYSTEM.
uint16_t HostAttributesOf(const disks::FileInfo& info) {
    uint16_t attributes = 0;
    if (info.attributes & disks::kReadOnly) attributes |= FILE_READONLY;
    if (info.attributes & disks::kSystem) attributes |= FILE_HIDDEN;
    if (info.attributes & disks::kArchive) attributes |= FILE_ARCHIVED;
    return attributes;
}

// An update stamp whose days are zero counts as no stamp, and the image's own modification time
// stands in for it.
time_t FileTime(uint16_t drive, const disks::FileInfo& info) {
    return info.updated.days != 0 ? disks::TimeOf(info.updated) : imageDrives[drive].modified;
}

// Creation, access and write stamps all get the one time that FileTime gives.
void FillStatus(uint16_t drive, const disks::FileInfo& info, FileStatus* fields) {
    time_t time = FileTime(drive, info);
    PackTime(time, &fields->creationDate, &fields->creationTime);
    PackTime(time, &fields->accessDate, &fields->accessTime);
    PackTime(time, &fields->writeDate, &fields->writeTime);
    // Sizes above 32 bits are clamped to 0xFFFFFFFF rather than wrapped.
    fields->fileSize = info.bytes > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(info.bytes);
    // The allocation is counted in whole blocks of 128-byte records: with 8 records per block, 3
    // blocks give 3 * 1024 = 3072 bytes.
    fields->allocatedSize = info.blocks * (DiskOf(drive).Layout().recordsPerBlock * 128);
    fields->attributes = HostAttributesOf(info);
}

// path is the image; format is the first extra part that is neither empty nor "ro"; unknown is the
// next such part; suffix records that any comma part followed the path.
struct Spec {
    std::string path, format, unknown;
    bool readOnly = false;
    bool suffix = false;
};

// "path", "path,format", "path,format,ro" or "path,ro"; the first comma
// after the path's last slash begins them (a folder may have a comma).
Spec ParseSpec(const std::string& value) {
    Spec spec;
    struct stat status;
    // A value that exists as a whole is the path even when it contains commas, and it then has no
    // suffix.
    if (stat(value.c_str(), &status) == 0) {
        spec.path = value;
        return spec;
    }
    size_t slash = value.rfind('/');
    // The search for options starts after the last slash. For "/data/a,b/disk.img,kpii,ro" the
    // path is "/data/a,b/disk.img", and the options are "kpii" and "ro".
    size_t comma = value.find(',', slash == std::string::npos ? 0 : slash + 1);
    spec.path = value.substr(0, comma);
    while (comma != std::string::npos) {
        spec.suffix = true;
        size_t next = value.find(',', comma + 1);
        std::string part = value.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        // "ro" is matched in any case. For "x,a,b,c" the format is "a", unknown is "b", and "c" is
        // ignored; an empty part (",,") leaves unknown empty and so passes unnoticed.
        if (strcasecmp(part.c_str(), "ro") == 0) spec.readOnly = true;
        else if (spec.format.empty() && !part.empty()) spec.format = part;
        else if (spec.unknown.empty()) spec.unknown = part;
    }
    return spec;
}

}  // namespace

// Returns an ImageMount value. The slot is reset first, so nothing from an earlier mount of the
// drive survives a failure.
int MountImageDrive(uint16_t drive, const char* value) {
    ImageDrive& slot = imageDrives[drive];
    slot = ImageDrive{};
    // No value, or an empty one, leaves the drive to the folder handling.
    if (value == nullptr || *value == '\0') return kNoImage;
    Spec spec = ParseSpec(value);
    struct stat status;
    bool exists = stat(spec.path.c_str(), &status) == 0;
    // Without options, a missing path or a folder is not an image. With options, both cases are
    // errors, noted below.
    if (!spec.suffix && (!exists || S_ISDIR(status.st_mode))) return kNoImage;  // a folder: drives.cpp
    slot.named = true;
    char letter = char('A' + drive - 1);
    std::string variable = std::string("CPM_DRIVE_") + letter;
    // Records the note for the start and reports kImageMissing; the slot is left named with no
    // disk.
    auto fail = [&](const std::string& why) {
        // Drive A: (drive 1) gets a different middle phrase from the other drives.
        slot.note = std::string("Laufwerk ") + letter + ": " + (drive == 1 ? "ist der Startordner" : "fehlt") + ": " +
                    variable + ": " + why + ".";
        return kImageMissing;
    };
    if (!exists) return fail("das Abbild " + spec.path + " fehlt");
    if (S_ISDIR(status.st_mode)) return fail("ein Format und ,ro gelten nur f\x81r Abbilder");
    if (!spec.unknown.empty()) return fail("unbekannte Angabe \"" + spec.unknown + "\"");
    // The format given in the value wins, then CPMTOOLSFMT, then ibm-3740 when neither is set or
    // both are empty.
    const char* formatName = spec.format.empty() ? getenv("CPMTOOLSFMT") : spec.format.c_str();
    if (formatName == nullptr || *formatName == '\0') formatName = "ibm-3740";
    // CPM_DISKDEFS names the definitions file; when it is unset or empty, the default path above
    // is used.
    const char* definitions = getenv("CPM_DISKDEFS");
    if (definitions == nullptr || *definitions == '\0') definitions = kDiskDefinitions;
    disks::DiskFormat format;
    std::string error;
    if (!disks::FindDiskFormat(definitions, formatName, &format, &error)) return fail(error);
    // The file itself: a link to it stays a link when a copy replaces the
    // image (EDSK, ImageDisk).
    char real[PATH_MAX];
    // When realpath fails, the path as given is used.
    std::string path = realpath(spec.path.c_str(), real) ? std::string(real) : spec.path;
    // Asks for write access unless ",ro" was given; the result may still not be writable, with a
    // reason in readOnlyReason.
    disks::OpenedImage opened = disks::OpenImage(path, format, !spec.readOnly);
    if (!opened.store) return fail(opened.error);
    // Mounted read-only whenever the image could not be opened for writing.
    slot.disk = disks::Disk::Mount(format, std::move(opened.store), !opened.writable, &error);
    if (!slot.disk) return fail(error);
    // Comes from the stat of the path as given, which follows links to the image file.
    slot.modified = status.st_mtime;
    if (opened.writable) InstallFatalHandlers();  // a change interrupted leaves no copy behind
    // A problem the mount found takes precedence over the reason the open gave; either one turns
    // the note into a read-only notice.
    std::string why = !slot.disk->Problem().empty() ? slot.disk->Problem() : opened.readOnlyReason;
    if (!why.empty()) slot.note = std::string("Laufwerk ") + letter + ": nur lesbar: " + why + ".";
    return kImageMounted;
}

void RemoveUnfinishedImageCopies() { disks::RemoveUnfinishedCopies(); }

// Clears handles, the directory search, every drive slot and the user area; handle numbers issued
// before no longer resolve.
void UnmountImageDrives() {
    imageHandles.clear();
    search.active = false;
    for (ImageDrive& slot : imageDrives) slot = ImageDrive{};
    userArea = 0;
}

uint16_t ImageDriveOf(const char* systemPath) {
    DriveTable& table = Drives();
    uint16_t drive = table.currentDrive;
    // Only the first character counts as a drive letter, folded to upper case; any non-letter
    // before the colon gives 0.
    if (systemPath != nullptr && systemPath[0] != '\0' && systemPath[1] == ':') {
        char letter = systemPath[0];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return 0;
        drive = uint16_t(letter - 'A' + 1);
    }
    // Without a prefix the current drive is used, so a bare "FOO.TXT" is on an image only when the
    // current drive is one.
    return table.drives[drive].present && table.drives[drive].image ? drive : 0;
}

// Decided by the number alone: any value from 0x4000 up counts, open or not, and HandleOf then
// sorts out the invalid ones.
bool IsImageHandle(HFILE handle) { return handle >= kFirstImageHandle; }

APIRET ImageOpen(const char* name, HFILE* handle, uint16_t* action, uint16_t attribute, uint16_t openFlag,
                 uint16_t openMode) {
    OpenRequest request;
    // A bad access, sharing or action value fails with 87 before any lookup.
    if (APIRET status = TakeOpenRequest(openFlag, openMode, &request)) return status;
    const auto [access, sharing, ifExists, ifNew] = request;
    uint16_t drive;
    disks::FileName file;
    if (APIRET status = ImageFileOf(name, &drive, &file)) return status;
    disks::Disk& disk = DiskOf(drive);

    // Takes the first closed slot. A slot appended here stays closed if a check below fails, and a
    // later open reuses it.
    size_t slot = 0;
    while (slot < imageHandles.size() && imageHandles[slot].open) ++slot;
    if (slot == imageHandles.size()) {
        if (slot >= kImageHandleLimit) return ERROR_TOO_MANY_OPEN_FILES;
        imageHandles.emplace_back();
    }

    disks::FileInfo info;
    uint16_t done = FILE_EXISTED;
    // Both hidden and system map to the single CP/M system attribute.
    uint8_t attributes = uint8_t((attribute & FILE_READONLY ? disks::kReadOnly : 0) |
                                 (attribute & (FILE_HIDDEN | FILE_SYSTEM) ? disks::kSystem : 0) |
                                 (attribute & FILE_ARCHIVED ? disks::kArchive : 0));
    if (disk.Find(file, &info)) {
        // An existing file with "fail if exists" gives 110.
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
        // Writing or replacing needs a writable disk and a file without the read-only attribute;
        // opening only to read needs neither.
        if (Writes(access) || replace) {
            if (disk.ReadOnly()) return ERROR_WRITE_PROTECT;
            if (info.attributes & disks::kReadOnly) return ERROR_ACCESS_DENIED;
        }
        // Sharing is checked only when the file already exists.
        if (SharingConflicts(drive, file, access, sharing)) return ERROR_SHARING_VIOLATION;
        // Replacing re-creates the file with the new attributes and the current time, and the
        // change is committed before the handle exists.
        if (replace) {
            if (APIRET status = Committed(drive, ErrorOf(disk.Create(file, attributes, time(nullptr))))) return status;
            done = FILE_TRUNCATED;
        }
    } else {
        // A missing file without "create if new" gives 110.
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        if (disk.ReadOnly()) return ERROR_WRITE_PROTECT;
        if (APIRET status = Committed(drive, ErrorOf(disk.Create(file, attributes, time(nullptr))))) return status;
        done = FILE_CREATED;
    }
    ImageHandle& record = imageHandles[slot];
    // A file created read-only is still written through this handle.
    record = ImageHandle{true, drive, file, 0, access, sharing, done != FILE_EXISTED && (attributes & disks::kReadOnly)};
    *handle = HFILE(kFirstImageHandle + slot);
    if (action) *action = done;
    return NO_ERROR;
}

// Resetting the slot makes the number free for the next ImageOpen.
APIRET ImageClose(HFILE handle) {
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    *open = ImageHandle{};
    return NO_ERROR;
}

APIRET ImageRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead) {
    *bytesRead = 0;
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (!Reads(open->access)) return ERROR_ACCESS_DENIED;
    uint32_t done = 0;
    // Reads from the handle's position. done may fall short of count at the end of the file, and
    // the position advances by done even when the status is an error.
    disks::Status status = DiskOf(open->drive).Read(open->name, open->position, static_cast<uint8_t*>(buffer), count, &done);
    open->position += done;
    *bytesRead = uint16_t(done);
    return ErrorOf(status);
}

// A full disk (112) or directory (82) is reported also when part of the
// data was taken.
APIRET ImageWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* bytesWritten) {
    *bytesWritten = 0;
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (!Writes(open->access)) return ERROR_ACCESS_DENIED;
    uint32_t done = 0;
    // The current time is given as the update stamp, and madeReadOnly lets a file created
    // read-only through this handle take data.
    disks::Status status = DiskOf(open->drive).Write(open->name, open->position, static_cast<const uint8_t*>(buffer),
                                                     count, &done, time(nullptr), open->madeReadOnly);
    open->position += done;
    *bytesWritten = uint16_t(done);
    // Committed even when the write failed partway, so the part that was taken reaches the image,
    // and the error is still reported.
    return Committed(open->drive, ErrorOf(status));
}

APIRET ImageChgFilePtr(HFILE handle, int32_t distance, uint16_t moveType, uint32_t* newPosition) {
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    // FILE_END is the largest move type accepted.
    if (moveType > FILE_END) return ERROR_INVALID_FUNCTION;
    disks::FileInfo info;
    // The file is looked up again for its size; if it has disappeared, the result is 2.
    if (!DiskOf(open->drive).Find(open->name, &info)) return ERROR_FILE_NOT_FOUND;
    // For example, a 300-byte file with FILE_END and -100 gives 200. FILE_CURRENT at 50 with -60
    // gives -10, which is refused with 131. Positions past the end are allowed.
    int64_t base = moveType == FILE_BEGIN ? 0 : moveType == FILE_CURRENT ? int64_t(open->position) : int64_t(info.bytes);
    if (base + distance < 0) return ERROR_NEGATIVE_SEEK;
    open->position = uint64_t(base + distance);
    if (newPosition) *newPosition = open->position > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(open->position);
    return NO_ERROR;
}

// The update stamp, where the image keeps stamps; otherwise nothing.
APIRET ImageSetFileInfo(HFILE handle, uint16_t level, const void* info, uint16_t size) {
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    // Level 1 only, with at least 12 bytes. A buffer shorter than FileStatus is copied as far as
    // it goes, and the remaining fields stay zero.
    if (level != 1 || size < 12) return ERROR_INVALID_PARAMETER;
    FileStatus fields{};
    std::memcpy(&fields, info, size < sizeof fields ? size : sizeof fields);
    struct timespec written;
    // A write date and time that are both zero mean "leave the stamp as it is".
    if (!(fields.writeDate || fields.writeTime)) return NO_ERROR;
    if (!UnpackTime(fields.writeDate, fields.writeTime, &written)) return ERROR_INVALID_PARAMETER;
    disks::Disk& disk = DiskOf(open->drive);
    // On a read-only disk the call succeeds without changing anything.
    if (disk.ReadOnly()) return NO_ERROR;
    return Committed(open->drive, ErrorOf(disk.SetUpdated(open->name, written.tv_sec)));
}

APIRET ImageQFileInfo(HFILE handle, uint16_t level, void* info, uint16_t size) {
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (level != 1) return ERROR_INVALID_PARAMETER;
    // The caller's buffer must hold a whole FileStatus, or the result is 111.
    if (size < sizeof(FileStatus)) return ERROR_BUFFER_OVERFLOW;
    disks::FileInfo found;
    if (!DiskOf(open->drive).Find(open->name, &found)) return ERROR_FILE_NOT_FOUND;
    FileStatus fields{};
    FillStatus(open->drive, found, &fields);
    std::memcpy(info, &fields, sizeof fields);
    return NO_ERROR;
}

APIRET ImageNewSize(HFILE handle, uint32_t size) {
    ImageHandle* open = HandleOf(handle);
    if (open == nullptr) return ERROR_INVALID_HANDLE;
    if (!Writes(open->access)) return ERROR_ACCESS_DENIED;
    // Passes the current time and madeReadOnly, as ImageWrite does, and commits even when Truncate
    // failed.
    disks::Status status = DiskOf(open->drive).Truncate(open->name, size, time(nullptr), open->madeReadOnly);
    return Committed(open->drive, ErrorOf(status));
}

// The target goes first, then the source takes its name: an interruption
// between leaves the finished copy under the temporary name.
APIRET ImageReplace(const char* source, const char* target) {
    uint16_t drive = ImageDriveOf(source);
    // Both names must lie on the same image drive; a folder drive on either side gives 17.
    if (drive == 0 || ImageDriveOf(target) != drive) return ERROR_NOT_SAME_DEVICE;
    uint16_t attributes = FILE_NORMAL;
    // A target that does not exist is simply created by the move; one that exists has its
    // attributes kept for the replacement.
    bool replaced = ImageQFileMode(target, &attributes) == NO_ERROR;
    if (replaced) {
        // Only the root reports FILE_DIRECTORY, and it cannot be replaced.
        if (attributes & FILE_DIRECTORY) return ERROR_ACCESS_DENIED;
        // If the delete fails, for example with 32 while a handle with a deny mode holds the
        // target, the source keeps its name and the target stays.
        if (APIRET status = ImageDelete(target)) return status;
    }
    APIRET status = ImageMove(source, target);
    // The replacement keeps the attributes of the file it replaces.
    if (status == NO_ERROR && replaced && attributes != FILE_NORMAL) status = ImageSetFileMode(target, attributes);
    return status;
}

// With wildcards every matching file of the user area goes (system files
// too, as CP/M's delete takes them); the first failure is reported after
// the others were tried.
APIRET ImageDelete(const char* name) {
    uint16_t drive;
    std::string text;
    if (APIRET status = ParseImagePath(name, &drive, &text)) return status;
    // The root cannot be deleted.
    if (text.empty()) return ERROR_ACCESS_DENIED;
    disks::Disk& disk = DiskOf(drive);
    std::vector<disks::FileName> targets;
    // A wildcard name is matched against the shown name of each file in the user area: "*.BAK"
    // takes every .BAK file there.
    if (HasWildcard(text)) {
        for (const disks::FileInfo& info : disk.List(userArea))
            if (MatchPattern(text.c_str(), disks::ShowFileName(info.name).c_str())) targets.push_back(info.name);
        if (targets.empty()) return ERROR_FILE_NOT_FOUND;
    } else {
        disks::FileName file;
        if (APIRET status = FileNameOf(text, &file)) return status;
        targets.push_back(file);
    }
    APIRET first = NO_ERROR;
    for (const disks::FileName& target : targets) {
        // A file held with a deny mode gives 32 and is skipped; every other file is deleted.
        APIRET result = HeldOpen(drive, target) ? APIRET(ERROR_SHARING_VIOLATION) : ErrorOf(disk.Delete(target));
        // Only the first result is kept, even a success, so a later failure is not reported once
        // the first target went.
        if (first == NO_ERROR) first = result;
    }
    // One commit covers every delete in the loop.
    return Committed(drive, first);
}

// Never replaces: an existing target is 80, another drive 17.
APIRET ImageMove(const char* oldName, const char* newName) {
    uint16_t drive, targetDrive;
    std::string from, to;
    // The drives are compared before parsing; two folder drives both give 0 and then fail in
    // parsing with 15.
    if (ImageDriveOf(oldName) != ImageDriveOf(newName)) return ERROR_NOT_SAME_DEVICE;
    if (APIRET status = ParseImagePath(oldName, &drive, &from)) return status;
    if (APIRET status = ParseImagePath(newName, &targetDrive, &to)) return status;
    disks::FileName source, target;
    if (APIRET status = FileNameOf(from, &source)) return status;
    if (APIRET status = FileNameOf(to, &target)) return status;
    disks::Disk& disk = DiskOf(drive);
    disks::FileInfo info;
    // The order of checks is existence (2), then a read-only disk (19), then a handle with a deny
    // mode (32).
    if (!disk.Find(source, &info)) return ERROR_FILE_NOT_FOUND;
    if (disk.ReadOnly()) return ERROR_WRITE_PROTECT;
    if (HeldOpen(drive, source)) return ERROR_SHARING_VIOLATION;
    return Committed(drive, ErrorOf(disk.Rename(source, target)));
}

APIRET ImageSetFileMode(const char* name, uint16_t attribute) {
    // Any bit outside read-only, hidden, system and archive, such as FILE_DIRECTORY, gives 5.
    if (attribute & ~(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) return ERROR_ACCESS_DENIED;
    uint16_t drive;
    disks::FileName file;
    if (APIRET status = ImageFileOf(name, &drive, &file)) return status;
    disks::Disk& disk = DiskOf(drive);
    disks::FileInfo info;
    if (!disk.Find(file, &info)) return ERROR_FILE_NOT_FOUND;
    // The same mapping as in ImageOpen: hidden and system both become the CP/M system attribute.
    uint8_t attributes = uint8_t((attribute & FILE_READONLY ? disks::kReadOnly : 0) |
                                 (attribute & (FILE_HIDDEN | FILE_SYSTEM) ? disks::kSystem : 0) |
                                 (attribute & FILE_ARCHIVED ? disks::kArchive : 0));
    return Committed(drive, ErrorOf(disk.SetAttributes(file, attributes)));
}

// The root is a directory; a name with wildcards names nothing (2).
APIRET ImageQFileMode(const char* name, uint16_t* attribute) {
    uint16_t drive;
    std::string text;
    if (APIRET status = ParseImagePath(name, &drive, &text)) return status;
    if (text.empty()) {
        *attribute = FILE_DIRECTORY;
        return NO_ERROR;
    }
    disks::FileName file;
    disks::FileInfo info;
    // An invalid name or a wildcard reports "not found" rather than a name error.
    if (HasWildcard(text) || FileNameOf(text, &file) != NO_ERROR || !DiskOf(drive).Find(file, &info))
        return ERROR_FILE_NOT_FOUND;
    *attribute = HostAttributesOf(info);
    return NO_ERROR;
}

// The files of the user area in force that match, sorted by name; system
// files only when hidden ones are asked for.
APIRET ImageCollect(const char* pattern, uint16_t attribute, std::vector<FileFindBuf>* entries) {
    // Finds the last separator; the text after it is the pattern, and the text before it must name
    // the root.
    const char* cut = nullptr;
    for (const char* c = pattern; *c != '\0'; ++c)
        if (IsSeparator(*c)) cut = c;
    // Without a separator, the name starts after any "X:" prefix.
    const char* name = cut ? cut + 1 : (pattern[0] != '\0' && pattern[1] == ':') ? pattern + 2 : pattern;
    std::string folderPath(pattern, size_t(name - pattern));
    uint16_t drive;
    std::string folder;
    // Any folder part other than the root, or a path that does not parse, gives 3.
    if (ParseImagePath(folderPath.c_str(), &drive, &folder) != NO_ERROR || !folder.empty())
        return ERROR_PATH_NOT_FOUND;
    std::string wanted(name);
    size_t last = wanted.find_last_not_of('.');
    // Trailing dots are stripped only when there is no wildcard: "FOO." becomes "FOO", while "*."
    // is passed to MatchPattern as it is.
    if (last != std::string::npos && !HasWildcard(wanted)) wanted.erase(last + 1);
    // An empty pattern, such as "B:\", matches nothing and gives 18.
    if (wanted.empty()) return ERROR_NO_MORE_FILES;
    std::vector<std::pair<std::string, FileFindBuf>> found;
    for (const disks::FileInfo& info : DiskOf(drive).List(userArea)) {
        std::string shown = disks::ShowFileName(info.name);
        // Only names in 8.3 form that match the pattern are listed.
        if (!IsShortName(shown.c_str()) || !MatchPattern(wanted.c_str(), shown.c_str())) continue;
        // System files are skipped unless FILE_HIDDEN was asked for.
        if ((info.attributes & disks::kSystem) && !(attribute & FILE_HIDDEN)) continue;
        FileFindBuf entry{};
        FileStatus fields{};
        FillStatus(drive, info, &fields);
        // Copies the status fields into the start of the entry; the name and its length follow.
        std::memcpy(&entry, &fields, sizeof fields);
        entry.nameLength = uint8_t(shown.size());
        // The terminating zero is copied as well.
        std::memcpy(entry.name, shown.c_str(), shown.size() + 1);
        found.emplace_back(shown, entry);
    }
    // Sorted by the shown name, in byte order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Appended after whatever entries already holds, and the 18 below depends on entries as a
    // whole being empty.
    for (const auto& item : found) entries->push_back(item.second);
    return entries->empty() ? ERROR_NO_MORE_FILES : NO_ERROR;
}

APIRET ImageDirectory(const char* path, bool change) {
    uint16_t drive;
    std::string name;
    APIRET status = ParseImagePath(path, &drive, &name);
    // A named folder, or ".." (which parses to 3), gives 50, as does making or removing any
    // folder. A CD to the root is the one success; other parse errors, such as 15, pass through.
    if (status == ERROR_PATH_NOT_FOUND || (status == NO_ERROR && !name.empty())) return ERROR_NOT_SUPPORTED;
    if (status != NO_ERROR) return status;
    return change ? NO_ERROR : ERROR_NOT_SUPPORTED;
}

// 128-byte sectors, one unit per block.
APIRET ImageQFSInfo(uint16_t drive, FsAllocate* info) {
    // With 8 records per block, a unit is 8 * 128 = 1024 bytes, and units and available units
    // count whole blocks.
    const disks::Geometry& layout = DiskOf(drive).Layout();
    info->fileSystemId = 0;
    info->bytesPerSector = 128;
    info->sectorsPerUnit = layout.recordsPerBlock;
    info->units = layout.blocks;
    info->availableUnits = DiskOf(drive).FreeBlocks();
    return NO_ERROR;
}

}  // namespace host

using namespace host;

bool HostDriveIsImage(uint16_t drive) {
    DriveTable& table = Drives();
    if (drive == 0) drive = table.currentDrive;
    // Drive 0 means the current drive; numbers above 26 are refused before the table is indexed.
    return drive <= kDriveCount && table.drives[drive].present && table.drives[drive].image;
}

bool HostQImageDriveNote(uint16_t drive, const char** line) {
    Drives();
    // Drives outside 1 to 26, and drives whose variable named no image, have no note.
    if (drive < 1 || drive > kDriveCount || !imageDrives[drive].named) return false;
    *line = imageDrives[drive].note.c_str();
    return true;
}

// Only the low four bits are kept: 0x13 selects user area 3.
void HostSetUserArea(uint8_t user) { userArea = user & 0x0F; }

uint8_t HostQUserArea() { return userArea; }

// The parameters come from the disk; the vector is filled for vectorBytes * 8 blocks at most.
APIRET HostQDiskParameters(uint16_t drive, uint8_t* parameters, uint8_t* vector, uint16_t vectorBytes) {
    if (drive == 0) drive = Drives().currentDrive;
    if (!HostDriveIsImage(drive)) return ERROR_INVALID_DRIVE;
    DiskOf(drive).DiskParameters(parameters, uint32_t(vectorBytes) * 8);
    DiskOf(drive).AllocationVector(vector, vectorBytes);
    return NO_ERROR;
}

// Drive n sets bit n - 1: a read-only image on B: sets bit 1, value 2.
uint32_t HostQReadOnlyDrives() {
    uint32_t map = 0;
    for (uint16_t drive = 1; drive <= kDriveCount; ++drive)
        if (HostDriveIsImage(drive) && DiskOf(drive).ReadOnly()) map |= 1u << (drive - 1);
    return map;
}

APIRET HostImageSearch(uint16_t drive, const uint8_t* fcb, bool first, uint8_t* record, uint8_t* index) {
    // A first search starts again from entry 0 with a new pattern; a later call resumes where the
    // last match left off.
    if (first) {
        if (drive == 0) drive = Drives().currentDrive;
        if (!HostDriveIsImage(drive)) return ERROR_INVALID_DRIVE;
        search.active = true;
        search.drive = drive;
        std::memcpy(search.fcb, fcb, sizeof search.fcb);
        search.next = 0;
    }
    // A search that was never started, ran out, or whose drive is no longer an image gives 18.
    if (!search.active || !HostDriveIsImage(search.drive)) return ERROR_NO_MORE_FILES;
    disks::Disk& disk = DiskOf(search.drive);
    const uint8_t* wanted = search.fcb;
    // A '?' in byte 0 matches every entry, whatever its user number and whether or not it is in
    // use.
    const bool all = wanted[0] == '?';
    const uint8_t extentMask = disk.Layout().extentMask;
    // Drops bit 7, which carries CP/M attributes, and folds lower case to upper case before
    // comparing name bytes.
    auto fold = [](uint8_t c) { return uint8_t((c & 0x7F) >= 'a' && (c & 0x7F) <= 'z' ? (c & 0x7F) - 32 : c & 0x7F); };
    // Four 32-byte entries fill each 128-byte record: entry 6 is record 1 at offset 64.
    for (uint32_t i = search.next; i < disk.DirectoryEntries(); ++i) {
        const uint8_t* entry = disk.DirectoryRecord(i / 4) + (i % 4) * 32;
        // Byte 0 of an entry is its user number, which must equal the user area in force.
        bool match = all || entry[0] == userArea;
        for (unsigned k = 1; match && !all && k < 15; ++k) {
            uint8_t c = wanted[k];
            // CP/M looks at module 0 unless the extent is a wildcard.
            if (k == 14 && wanted[12] != '?') c = 0;
            // Byte 13 is never compared, and a '?' skips the byte it stands in.
            if (k == 13 || c == '?') continue;
            // Extent bits covered by the mask, and bits above the fifth, are ignored: with mask 1,
            // extents 2 and 3 both match a wanted 2.
            if (k == 12) match = ((entry[12] ^ c) & ~extentMask & 0x1F) == 0;
            else if (k == 14) match = entry[14] == c;
            else match = fold(entry[k]) == fold(c);
        }
        if (match) {
            // The whole 128-byte record is copied, and index picks the matching entry within it.
            std::memcpy(record, disk.DirectoryRecord(i / 4), 128);
            *index = uint8_t(i % 4);
            search.next = i + 1;
            return NO_ERROR;
        }
    }
    // Running off the end closes the search, so a later call without first reports 18 straight
    // away.
    search.active = false;
    return ERROR_NO_MORE_FILES;
}

