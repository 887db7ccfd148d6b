// Sectors of image files through libdsk, and a raw image in memory.
//
// libdsk writes some containers in place (the raw family, MYZ80, SIMH,
// YAZE): their sector writes go to the file through stdio, and the next
// seek flushes them, so a commit reads one sector to put the last write
// out. Other containers (CPCEMU DSK, EDSK, ImageDisk) are kept in memory
// by libdsk and written whole when closed; writing those in place would
// leave a broken file behind an interruption. They are written through a
// copy beside the image: the first write of a change copies the image and
// opens the copy, the commit closes it (libdsk writes it), locks it and
// renames it over the image, which is then read again. TeleDisk, the
// other containers and compressed images are only read.
//
// A copy whose change has not been committed is named in a fixed table, so
// that the handlers of signals that end the process can remove it
// (RemoveUnfinishedCopies) and leave nothing beside the image.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stddef.h>  // libdsk.h needs size_t first
#include <libdsk.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disks/disks.h"

namespace disks {

// ------------------------------------------------------------- in memory ---

MemoryStore::MemoryStore(std::vector<uint8_t> bytes, uint32_t sectorLength, uint32_t sectorsPerTrack)
    : bytes_(std::move(bytes)), sectorLength_(sectorLength), sectorsPerTrack_(sectorsPerTrack) {}

bool MemoryStore::Read(uint32_t track, uint32_t sector, uint8_t* data) {
    uint64_t at = (uint64_t(track) * sectorsPerTrack_ + sector) * sectorLength_;
    for (uint32_t i = 0; i < sectorLength_; ++i) data[i] = at + i < bytes_.size() ? bytes_[at + i] : 0xE5;
    return true;
}

bool MemoryStore::Write(uint32_t track, uint32_t sector, const uint8_t* data) {
    uint64_t at = (uint64_t(track) * sectorsPerTrack_ + sector) * sectorLength_;
    if (at + sectorLength_ > (uint64_t(1) << 31)) return false;
    if (bytes_.size() < at + sectorLength_) bytes_.resize(at + sectorLength_, 0xE5);
    std::memcpy(bytes_.data() + at, data, sectorLength_);
    return true;
}

// ---------------------------------------------------------------- libdsk ---

namespace {

enum class Writing { InPlace, ThroughCopy, Never };

// Drivers by how they write. Any other is read only.
Writing WritingOf(const char* driver) {
    static const char* const inPlace[] = {"raw", "rawoo", "rawob", "logical", "myz80", "simh", "ydsk"};
    static const char* const throughCopy[] = {"dsk", "edsk", "imd"};
    for (const char* name : inPlace)
        if (std::strcmp(driver, name) == 0) return Writing::InPlace;
    for (const char* name : throughCopy)
        if (std::strcmp(driver, name) == 0) return Writing::ThroughCopy;
    return Writing::Never;
}

// Drivers that take the geometry from the format rather than the file.
bool IsRawDriver(const char* driver) {
    return std::strcmp(driver, "raw") == 0 || std::strcmp(driver, "rawoo") == 0 || std::strcmp(driver, "rawob") == 0 ||
           std::strcmp(driver, "logical") == 0;
}

std::string ContainerName(const char* driver) {
    if (std::strcmp(driver, "tele") == 0) return "TeleDisk";
    if (std::strcmp(driver, "copyqm") == 0) return "CopyQM";
    if (std::strcmp(driver, "apridisk") == 0) return "ApriDisk";
    if (std::strcmp(driver, "jv3") == 0) return "JV3";
    if (std::strcmp(driver, "cfi") == 0) return "CFI";
    return driver;
}

bool Lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool CopyFile(int from, int to) {
    char buffer[65536];
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

// The copies of changes in progress, one slot per store that has one. A
// signal handler may read the table at any moment: a slot is marked taken
// only once its name is complete, and the copy is created with every
// signal held back until it is in the table.
struct CopySlot {
    char path[PATH_MAX] = {};
    std::atomic<bool> taken{false};
};
constexpr int kCopySlots = 26;  // one per drive
// Constant-initialised: the table lies in zeroed memory that no start
// touches (a constructor run at start would fault in all its pages).
constinit CopySlot copySlots[kCopySlots];
static_assert(std::atomic<bool>::is_always_lock_free);

// Creates the copy from the template in a free slot and marks it taken;
// the slot's number and the open copy, or -1.
int CreateCopy(const std::string& name, int* fd) {
    *fd = -1;
    if (name.size() >= PATH_MAX) return -1;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    int found = -1;
    for (int slot = 0; slot < kCopySlots && found < 0; ++slot) {
        if (copySlots[slot].taken.load()) continue;
        std::memcpy(copySlots[slot].path, name.c_str(), name.size() + 1);
        *fd = mkostemp(copySlots[slot].path, O_CLOEXEC);
        if (*fd >= 0) copySlots[slot].taken.store(true);
        found = slot;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return *fd >= 0 ? found : -1;
}

bool StandardGeometry(const std::string& name, DSK_GEOMETRY* geometry) {
    for (int id = 0;; ++id) {
        dsk_cchar_t found = nullptr;
        if (dg_stdformat(geometry, dsk_format_t(id), &found, nullptr) != DSK_ERR_OK) return false;
        if (found && name == found) return true;
    }
}

// libdsk's own detection, driver after driver in its order, but the
// ImageDisk driver only for a file that starts like one: on any other file
// it keeps the copy of the file it read (libdsk 1.5). Devices are no
// images.
dsk_err_t OpenContainer(DSK_PDRIVER* driver, const std::string& path) {
    char start[4] = {};
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        size_t got = std::fread(start, 1, sizeof start, file);
        std::fclose(file);
        if (got < sizeof start) std::memset(start, 0, sizeof start);
    }
    bool imageDisk = std::memcmp(start, "IMD ", 4) == 0;
    dsk_err_t result = DSK_ERR_NOTME;
    char* name = nullptr;
    for (int index = 0; dsk_type_enum(index, &name) == DSK_ERR_OK && name; ++index) {
        static const char* const skipped[] = {"remote", "rcpmfs", "floppy", "ntwdm", "int25"};
        bool skip = std::strcmp(name, "imd") == 0 && !imageDisk;
        for (const char* device : skipped) skip = skip || std::strcmp(name, device) == 0;
        if (skip) continue;
        result = dsk_open(driver, path.c_str(), name, nullptr);
        if (result == DSK_ERR_OK) return result;
    }
    return result;
}

class LibdskStore : public SectorStore {
public:
    ~LibdskStore() override {
        Commit();
        if (driver_) dsk_close(&driver_);
        if (copySlot_ >= 0) DropCopy();
        if (lockFd_ >= 0) close(lockFd_);
    }

    bool Read(uint32_t track, uint32_t sector, uint8_t* data) override {
        uint64_t logical = base_ + uint64_t(track) * sectorsPerTrack_ + sector;
        if (driver_ == nullptr) return false;
        dsk_err_t error = dsk_lread(driver_, &geometry_, data, dsk_lsect_t(logical));
        // A raw image may end before the format does (mkfs.cpm writes no
        // more than the directory): the rest reads as formatted.
        if (error == DSK_ERR_NOADDR && raw_) {
            std::memset(data, 0xE5, geometry_.dg_secsize);
            return true;
        }
        return error == DSK_ERR_OK;
    }

    bool Write(uint32_t track, uint32_t sector, const uint8_t* data) override {
        if (writing_ == Writing::Never) return false;
        if (writing_ == Writing::ThroughCopy && copySlot_ < 0 && !StartCopy()) return false;
        if (driver_ == nullptr) return false;
        uint64_t logical = base_ + uint64_t(track) * sectorsPerTrack_ + sector;
        dirty_ = true;
        return dsk_lwrite(driver_, &geometry_, data, dsk_lsect_t(logical)) == DSK_ERR_OK;
    }

    bool Commit() override {
        if (!dirty_) return true;
        dirty_ = false;
        if (writing_ == Writing::InPlace) {
            // The seek of a read flushes libdsk's stdio buffer.
            std::vector<uint8_t> sector(geometry_.dg_secsize);
            if (driver_) dsk_lread(driver_, &geometry_, sector.data(), dsk_lsect_t(base_));
            return driver_ != nullptr;
        }
        return FinishCopy();
    }

    std::string path_;
    std::string driverName_;
    DSK_PDRIVER driver_ = nullptr;
    DSK_GEOMETRY geometry_{};
    Writing writing_ = Writing::Never;
    bool raw_ = false;
    uint64_t base_ = 0;  // first logical sector of the file system (offset)
    uint32_t sectorsPerTrack_ = 0;
    int lockFd_ = -1;
    mode_t mode_ = 0644;

private:
    // The copy beside the image that takes this change's writes.
    bool StartCopy() {
        std::string name = path_.substr(path_.rfind('/') + 1);
        int fd = -1;
        copySlot_ = CreateCopy(FolderOf(path_) + "/." + name + ".XXXXXX", &fd);
        if (copySlot_ < 0) return false;
        const char* copy = copySlots[copySlot_].path;
        bool copied = CopyFile(lockFd_, fd) && fchmod(fd, mode_) == 0;
        close(fd);
        DSK_PDRIVER copyDriver = nullptr;
        if (!copied || dsk_open(&copyDriver, copy, driverName_.c_str(), nullptr) != DSK_ERR_OK) {
            DropCopy();
            return false;
        }
        dsk_close(&driver_);
        driver_ = copyDriver;
        return true;
    }

    // libdsk writes the copy when it is closed; the copy, locked, then
    // replaces the image in one rename.
    bool FinishCopy() {
        const char* copy = copySlots[copySlot_].path;
        bool done = dsk_close(&driver_) == DSK_ERR_OK;
        int fd = done ? open(copy, O_RDWR | O_CLOEXEC) : -1;
        done = fd >= 0 && Lock(fd, F_WRLCK) && rename(copy, path_.c_str()) == 0;
        if (done) {
            close(lockFd_);
            lockFd_ = fd;
            copySlots[copySlot_].taken.store(false);
            copySlot_ = -1;
        } else {
            if (fd >= 0) close(fd);
            DropCopy();
        }
        // The image as it now is (the old one when the change failed).
        if (dsk_open(&driver_, path_.c_str(), driverName_.c_str(), nullptr) != DSK_ERR_OK) driver_ = nullptr;
        return done;
    }

    // The copy removed, its slot free again.
    void DropCopy() {
        unlink(copySlots[copySlot_].path);
        copySlots[copySlot_].taken.store(false);
        copySlot_ = -1;
    }

    int copySlot_ = -1;  // in copySlots while a change is in progress
    bool dirty_ = false;
};

}  // namespace

void RemoveUnfinishedCopies() {
    for (CopySlot& slot : copySlots)
        if (slot.taken.load()) unlink(slot.path);
}

OpenedImage OpenImage(const std::string& path, const DiskFormat& format, bool wantWrite) {
    OpenedImage opened;
    Geometry layout;
    if (!GeometryOf(format, &layout, &opened.error)) return opened;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        opened.error = "das Abbild fehlt";
        return opened;
    }
    if (!S_ISREG(status.st_mode)) {
        opened.error = "das Abbild ist keine Datei";
        return opened;
    }
    if (status.st_size == 0) {
        opened.error = "das Abbild ist leer (mkfs.cpm legt ein Dateisystem an)";
        return opened;
    }
    if (format.offset % format.sectorLength != 0) {
        opened.error = "der Versatz des Formats ist kein Vielfaches der Sektorl\x84nge";
        return opened;
    }
    bool writable = wantWrite;
    if (writable && access(path.c_str(), W_OK) != 0) {
        writable = false;
        opened.readOnlyReason = "die Datei ist schreibgesch\x81tzt";
    }
    auto store = std::make_unique<LibdskStore>();
    store->path_ = path;
    store->mode_ = status.st_mode & 07777;
    store->lockFd_ = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (store->lockFd_ < 0) {
        opened.error = std::string("das Abbild kann nicht ge\x94" "ffnet werden (") + std::strerror(errno) + ")";
        return opened;
    }
    if (!Lock(store->lockFd_, writable ? F_WRLCK : F_RDLCK)) {
        opened.error = "das Abbild ist schon ge\x94" "ffnet (von einem anderen Emulator oder Laufwerk)";
        return opened;
    }
    dsk_err_t error = OpenContainer(&store->driver_, path);
    if (error != DSK_ERR_OK) {
        opened.error = std::string("libdsk kann das Abbild nicht lesen (") + dsk_strerror(error) + ")";
        return opened;
    }
    const char* driver = dsk_drvname(store->driver_);
    store->driverName_ = driver;
    store->raw_ = IsRawDriver(driver);
    store->writing_ = WritingOf(driver);
    if (writable && dsk_compname(store->driver_) != nullptr) {
        writable = false;
        opened.readOnlyReason = "gepackte Abbilder werden nur gelesen";
    } else if (writable && store->writing_ == Writing::Never) {
        writable = false;
        opened.readOnlyReason = ContainerName(driver) + "-Abbilder werden nur gelesen";
    } else if (writable && store->writing_ == Writing::ThroughCopy && access(FolderOf(path).c_str(), W_OK) != 0) {
        writable = false;
        opened.readOnlyReason = "der Ordner des Abbilds ist schreibgesch\x81tzt";
    }
    if (!writable) {
        store->writing_ = Writing::Never;
        Lock(store->lockFd_, F_RDLCK);
    }

    // The geometry: a raw image has the format's; other containers tell
    // their own, which must agree with the format.
    DSK_GEOMETRY& geometry = store->geometry_;
    uint64_t formatBytes = uint64_t(format.tracks) * format.sectorsPerTrack * format.sectorLength;
    uint64_t directoryEnd = uint64_t(format.bootTracks) * format.sectorsPerTrack * format.sectorLength +
                            uint64_t(layout.directoryBlocks) * format.blockSize;
    auto misfit = [&](const std::string& what) {
        opened.error = "das Abbild passt nicht zum Format " + format.name + " (" + what + ")";
    };
    if (store->raw_) {
        if (!format.libdskFormat.empty() && StandardGeometry(format.libdskFormat, &geometry)) {
            // As given.
        } else {
            geometry = DSK_GEOMETRY{};
            geometry.dg_sidedness = SIDES_ALT;
            geometry.dg_heads = 1;
            geometry.dg_cylinders = format.tracks;
            if (!format.sides.empty() && format.tracks % 2 == 0) {
                geometry.dg_heads = 2;
                geometry.dg_cylinders = format.tracks / 2;
                geometry.dg_sidedness = format.sides == "outout"    ? SIDES_OUTOUT
                                        : format.sides == "outback" ? SIDES_OUTBACK
                                                                    : SIDES_ALT;
            }
            geometry.dg_sectors = format.sectorsPerTrack;
            geometry.dg_secbase = 1;
            geometry.dg_secsize = format.sectorLength;
        }
        // A packed image's size says nothing about the disk's.
        uint64_t size = dsk_compname(store->driver_) ? format.offset + directoryEnd : uint64_t(status.st_size);
        if (size > format.offset + formatBytes)
            {
            misfit(std::to_string(size) + " Bytes, h\x94" "chstens " + std::to_string(format.offset + formatBytes));
            return opened;
        }
        if (size < format.offset + directoryEnd)
            {
            misfit(std::to_string(size) + " Bytes, mindestens " + std::to_string(format.offset + directoryEnd));
            return opened;
        }
    } else {
        if (dsk_getgeom(store->driver_, &geometry) != DSK_ERR_OK) {
            misfit("libdsk erkennt keine Geometrie");
            return opened;
        }
        uint64_t heads = geometry.dg_heads ? geometry.dg_heads : 1;
        uint64_t tracks = uint64_t(geometry.dg_cylinders) * heads;
        if (geometry.dg_secsize != format.sectorLength)
            {
            misfit("Sektoren von " + std::to_string(geometry.dg_secsize) + " Bytes");
            return opened;
        }
        if (geometry.dg_sectors != format.sectorsPerTrack && geometry.dg_sectors * heads != format.sectorsPerTrack)
            {
            misfit(std::to_string(geometry.dg_sectors) + " Sektoren je Spur");
            return opened;
        }
        // Images of 40-track disks often carry a track or two more.
        uint64_t trackBytes = uint64_t(format.sectorsPerTrack) * format.sectorLength;
        if (tracks * geometry.dg_sectors * format.sectorLength < format.offset + directoryEnd ||
            tracks * geometry.dg_sectors * format.sectorLength > format.offset + formatBytes + 2 * trackBytes)
            {
            misfit(std::to_string(tracks) + " Spuren");
            return opened;
        }
    }
    store->base_ = format.offset / format.sectorLength;
    store->sectorsPerTrack_ = format.sectorsPerTrack;
    opened.writable = writable;
    opened.store = std::move(store);
    return opened;
}

}  // namespace disks
