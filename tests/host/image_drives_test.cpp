// The host services on a drive that is a disk image: the same calls and
// error numbers as on folder drives, the limits of an image, and the line
// at start for each way a drive variable's image can fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "host/host.h"
#include "host/host_testing.h"
#include "tests/host/host_fixture.h"
#include "tests/support/disk_images.h"

namespace {

// Create only: this fails on an existing name rather than opening it.
constexpr uint16_t kCreate = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr uint16_t kOpenOrCreate = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
// Read-write access that stops others from reading or writing while the handle is open.
constexpr uint16_t kReadWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;

// Replaces B: with a blank image of the "tiny" format kept in its own temporary folder; A: stays
// the folder from HostDrives.
class ImageDrive : public HostDrives {
protected:
    pty::TempFolder images;
    std::string image;

    void SetUp() override {
        HostDrives::SetUp();
        // Set before the first Mount, since the format named after the comma is looked up in the
        // definitions this file holds.
        setenv("CPM_DISKDEFS", images::WriteTestDefinitions(images.Path()).c_str(), 1);
        image = images / "disk.img";
        images::MakeBlankImage(image, "tiny");
        // A drive value is the image path, then a comma and the format, with ",ro" as an optional
        // third part.
        Mount(image + ",tiny");
    }
    void TearDown() override {
        // Cleared before the base TearDown, so its HostReinitialise runs without the test
        // definitions.
        unsetenv("CPM_DISKDEFS");
        HostDrives::TearDown();
    }
    // B: as the given value of CPM_DRIVE_B.
    void Mount(const std::string& value) {
        // Every Mount rebuilds the whole layer from the environment, so A: is rebuilt too and the
        // note reflects only this value.
        setenv("CPM_DRIVE_B", value.c_str(), 1);
        HostReinitialise();
    }
    // Drive 2 is B:. When the query has no line to give, "(no image)" comes back, so that result
    // never equals an empty note.
    std::string Note(uint16_t drive = 2) {
        const char* line = nullptr;
        return HostQImageDriveNote(drive, &line) ? line : "(no image)";
    }
    // The bytes go out in one call whose count is cast to uint16_t, so contents must stay under
    // 65536 bytes; the handle is closed even when the write fails.
    static APIRET Create(const char* name, const std::string& bytes, uint16_t attribute = FILE_NORMAL) {
        HFILE handle = 0;
        uint16_t action = 0, written = 0;
        APIRET status = DosOpen(name, &handle, &action, 0, attribute, kCreate, kReadWrite);
        if (status != NO_ERROR) return status;
        status = DosWrite(handle, bytes.data(), uint16_t(bytes.size()), &written);
        DosClose(handle);
        return status;
    }
};

}  // namespace

TEST_F(ImageDrive, FilesAreMadeReadListedRenamedAndDeleted) {
    EXPECT_TRUE(HostDriveIsImage(2));
    EXPECT_FALSE(HostDriveIsImage(1));
    EXPECT_EQ(Note(), "") << "a clean mount says nothing";
    ASSERT_EQ(Create("B:NEW.TXT", "hello, image"), NO_ERROR);
    // A lower-case name and a backslash still reach the image; the listing below shows both names
    // in upper case.
    ASSERT_EQ(Create("b:\\second.dat", std::string(3000, 'x')), NO_ERROR);

    HFILE handle = 0;
    ASSERT_EQ(OpenExisting("B:new.txt", &handle), NO_ERROR);
    EXPECT_EQ(ReadAll(handle), "hello, image");
    uint32_t end = 0;
    EXPECT_EQ(DosChgFilePtr(handle, 0, FILE_END, &end), NO_ERROR);
    // 12 is the length of "hello, image": FILE_END with offset 0 lands just past the last byte.
    EXPECT_EQ(end, 12u);
    FileStatus status{};
    EXPECT_EQ(DosQFileInfo(handle, 1, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.fileSize, 12u);
    // The allocated size is a whole block: 12 bytes take one 1024-byte block of this format.
    EXPECT_EQ(status.allocatedSize, 1024u);
    DosClose(handle);

    HDIR search = HDIR_CREATE;
    FileFindBuf found[4];
    uint16_t count = 4;
    // Four entries are offered and two are found: the image holds no folders, so asking for
    // FILE_DIRECTORY adds nothing.
    ASSERT_EQ(DosFindFirst("B:*.*", &search, FILE_DIRECTORY, found, sizeof found, &count), NO_ERROR);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(found[0].name, "NEW.TXT");
    EXPECT_STREQ(found[1].name, "SECOND.DAT");
    EXPECT_EQ(found[1].fileSize, 3000u);
    DosFindClose(search);

    EXPECT_EQ(DosMove("B:NEW.TXT", "B:OLD.TXT"), NO_ERROR);
    uint16_t attributes = 0;
    EXPECT_EQ(DosQFileMode("B:OLD.TXT", &attributes), NO_ERROR);
    // The root itself answers with the directory attribute, although the image has no other
    // folders.
    EXPECT_EQ(DosQFileMode("B:\\", &attributes), NO_ERROR);
    EXPECT_EQ(attributes, FILE_DIRECTORY);
    EXPECT_EQ(DosDelete("B:*.*"), NO_ERROR);
    count = 1;
    search = HDIR_CREATE;
    // There is room for one entry; ERROR_NO_MORE_FILES shows that the wildcard delete removed both
    // files.
    EXPECT_EQ(DosFindFirst("B:*.*", &search, FILE_NORMAL, found, sizeof found[0], &count), ERROR_NO_MORE_FILES);

    // The image itself holds what was done: a new start finds it.
    ASSERT_EQ(Create("B:KEPT.TXT", "kept"), NO_ERROR);
    // Rebuilding the layer reopens the image from its file, so KEPT.TXT is found only if the write
    // reached the file.
    HostReinitialise();
    ASSERT_EQ(OpenExisting("B:KEPT.TXT", &handle), NO_ERROR);
    EXPECT_EQ(ReadAll(handle), "kept");
    DosClose(handle);
}

TEST_F(ImageDrive, RefusalsCarryTheFolderDrivesNumbers) {
    ASSERT_EQ(Create("B:HELD.TXT", "held"), NO_ERROR);
    ASSERT_EQ(Create("B:OTHER.TXT", "other"), NO_ERROR);
    ASSERT_EQ(Create("B:LOCKED.TXT", "r/o", FILE_READONLY), NO_ERROR);
    HFILE held = 0;
    // The deny-write on this handle is what turns the read-write open, the delete and the rename
    // below into sharing violations.
    ASSERT_EQ(OpenExisting("B:HELD.TXT", &held, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE), NO_ERROR);
    HFILE handle = 0;
    uint16_t action = 0;
    // Each status is computed when the array is built, and a braced list is evaluated left to
    // right, so the calls run in the listed order while HELD.TXT is still open. None of the opens
    // is expected to succeed, so handle is left unclosed.
    const struct {
        APIRET status;
        APIRET expected;
        const char* why;
    } cases[] = {
        {OpenExisting("B:MISSING.TXT", &handle), ERROR_OPEN_FAILED, "a missing file without create"},
        {OpenExisting("B:SUB\\X.TXT", &handle), ERROR_PATH_NOT_FOUND, "an image has no folders"},
        {DosOpen("B:*.TXT", &handle, &action, 0, 0, kOpenOrCreate, kReadWrite), ERROR_INVALID_NAME, "a wildcard"},
        {DosOpen("B:TOOLONGNAME.TXT", &handle, &action, 0, 0, kCreate, kReadWrite), ERROR_FILENAME_EXCED_RANGE,
         "no CP/M name has more than 8 + 3"},
        {OpenExisting("B:HELD.TXT", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), ERROR_SHARING_VIOLATION,
         "the holder denies writing"},
        {DosDelete("B:HELD.TXT"), ERROR_SHARING_VIOLATION, "held open"},
        {DosMove("B:HELD.TXT", "B:X.TXT"), ERROR_SHARING_VIOLATION, "held open"},
        {DosMove("B:OTHER.TXT", "B:LOCKED.TXT"), ERROR_FILE_EXISTS, "a rename never replaces"},
        {DosMove("B:OTHER.TXT", "A:OTHER.TXT"), ERROR_NOT_SAME_DEVICE, "from an image to a folder"},
        {OpenExisting("B:LOCKED.TXT", &handle, kReadWrite), ERROR_ACCESS_DENIED, "a read-only file"},
        {DosDelete("B:LOCKED.TXT"), ERROR_ACCESS_DENIED, "a read-only file"},
        {DosChDir("B:SUB"), ERROR_NOT_SUPPORTED, "no folders to change to"},
        {DosMkDir("B:SUB"), ERROR_NOT_SUPPORTED, "no folders to make"},
        {DosRmDir("B:SUB"), ERROR_NOT_SUPPORTED, "no folders to remove"},
        {DosChDir("B:\\"), NO_ERROR, "the root is there"},
    };
    // Every row is checked, and a mismatch prints its reason.
    for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.why;
    DosClose(held);
    // The delete refused above goes through only once the read-only attribute is cleared.
    EXPECT_EQ(DosSetFileMode("B:LOCKED.TXT", FILE_NORMAL), NO_ERROR);
    EXPECT_EQ(DosDelete("B:LOCKED.TXT"), NO_ERROR);
}

// An image that lies in a folder drive is an open file while it is mounted:
// a program on that drive cannot erase, rename or replace it, as it cannot
// copy onto it.
TEST_F(ImageDrive, AMountedImageInAFolderDriveStays) {
    // The image sits inside A:'s folder, so the folder drive sees it as an ordinary file.
    const std::string mounted = a / "MOUNTED.IMG";
    images::MakeBlankImage(mounted, "tiny");
    a.Write("OTHER.IMG", "other");
    // Both writable and read-only mounts must protect the file.
    for (const char* mode : {"", ",ro"}) {
        SCOPED_TRACE(*mode ? "read-only" : "writable");
        Mount(mounted + ",tiny" + mode);
        ASSERT_TRUE(HostDriveIsImage(2)) << Note();
        EXPECT_EQ(DosDelete("A:MOUNTED.IMG"), ERROR_SHARING_VIOLATION);
        // A wildcard that matches the mounted image is refused as well.
        EXPECT_EQ(DosDelete("A:MOUNTED.*"), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(DosMove("A:MOUNTED.IMG", "A:MOVED.IMG"), ERROR_SHARING_VIOLATION);
        // A replacement involving the mounted image is refused, and OTHER.IMG keeps its content,
        // as checked below.
        EXPECT_EQ(HostReplaceFile("A:OTHER.IMG", "A:MOUNTED.IMG"), ERROR_SHARING_VIOLATION);
        struct stat status;
        ASSERT_EQ(stat(mounted.c_str(), &status), 0);
        // 66560 bytes, which is 20 tracks of 26 sectors of 128 bytes, is the size of the blank
        // tiny image, so the file was neither cut nor replaced.
        EXPECT_EQ(status.st_size, off_t(20 * 26 * 128)) << "still the image";
        EXPECT_EQ(a.Read("OTHER.IMG"), "other");
    }
}

// 112 and 82 as the host gives them; what was taken stays.
TEST_F(ImageDrive, AFullDiskAndAFullDirectory) {
    HFILE handle = 0;
    uint16_t action = 0, written = 0;
    ASSERT_EQ(DosOpen("B:FILL.DAT", &handle, &action, 0, 0, kCreate, kReadWrite), NO_ERROR);
    std::string chunk(60000, 'f');  // more than the 56 KiB of data blocks
    // The write stops when the data blocks run out. It returns ERROR_DISK_FULL, yet written
    // reports the 57344 bytes (56 × 1024) that fit.
    EXPECT_EQ(DosWrite(handle, chunk.data(), uint16_t(chunk.size()), &written), ERROR_DISK_FULL);
    EXPECT_EQ(written, 56u * 1024);
    DosClose(handle);
    FsAllocate figures{};
    ASSERT_EQ(DosQFSInfo(2, 1, &figures, sizeof figures), NO_ERROR);
    // With the disk full, none of the 58 reported units is available.
    EXPECT_EQ(figures.availableUnits, 0u);
    EXPECT_EQ(figures.units, 58u);
    // Deleting the file frees its blocks, so the loop below fills only the directory.
    EXPECT_EQ(DosDelete("B:FILL.DAT"), NO_ERROR);

    // 64 empty files, F0 to F63, fill the directory. The 65th fails with ERROR_CANNOT_MAKE rather
    // than with a disk-full error.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(Create(("B:F" + std::to_string(i)).c_str(), ""), NO_ERROR) << i;
    EXPECT_EQ(Create("B:ONEMORE", ""), ERROR_CANNOT_MAKE);
    char text[128] = {};
    uint16_t length = 0;
    // The length passed leaves the last byte of the zeroed buffer untouched, so the text stays
    // terminated; the message checked is the German one.
    DosTrueGetMessage(nullptr, 0, text, sizeof text - 1, ERROR_CANNOT_MAKE, &length);
    EXPECT_NE(std::string(text).find("Verzeichnis ist voll"), std::string::npos) << text;
}

TEST_F(ImageDrive, ReadOnlyMountsWriteNothing) {
    ASSERT_EQ(Create("B:THERE.TXT", "there"), NO_ERROR);
    // Remounts the same image with ",ro"; the file written before the remount must still be
    // readable.
    Mount(image + ",tiny,ro");
    EXPECT_EQ(Note(), "") << "asked for: nothing to say";
    // The read-only mask holds only B:'s bit.
    EXPECT_EQ(HostQReadOnlyDrives(), 0x2u);
    struct stat before;
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    HFILE handle = 0;
    // Each way of writing answers ERROR_WRITE_PROTECT: create, open for writing, delete and
    // rename. A read-only open still works.
    EXPECT_EQ(Create("B:NEW.TXT", "x"), ERROR_WRITE_PROTECT);
    EXPECT_EQ(OpenExisting("B:THERE.TXT", &handle, kReadWrite), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosDelete("B:THERE.TXT"), ERROR_WRITE_PROTECT);
    EXPECT_EQ(DosMove("B:THERE.TXT", "B:X.TXT"), ERROR_WRITE_PROTECT);
    ASSERT_EQ(OpenExisting("B:THERE.TXT", &handle), NO_ERROR);
    EXPECT_EQ(ReadAll(handle), "there");
    DosClose(handle);
    struct stat after;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    // Seconds and nanoseconds of the modification time must both match, since even rewriting the
    // same bytes would change them.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// EDSK and ImageDisk files are written through a copy that replaces the
// image: the image keeps its lock across the replacement, and no copy is
// left beside it.
TEST_F(ImageDrive, ImagesWrittenThroughACopyStayLocked) {
    // Both containers are written through a replacing copy, so each runs the same checks.
    for (const char* container : {"edsk", "imd"}) {
        std::string path = images / (std::string("copy.") + container);
        ASSERT_TRUE(images::MakeEdsk(path, "pcw180", container)) << container;
        Mount(path + ",pcw180");
        ASSERT_TRUE(HostDriveIsImage(2)) << Note();
        ASSERT_EQ(Create("B:ONE.TXT", std::string(5000, '1')), NO_ERROR);
        ASSERT_EQ(Create("B:TWO.TXT", "two"), NO_ERROR);
        // A separate descriptor asks for a read lock on whatever file now bears the image's name.
        // The lock is refused while the mount holds a conflicting lock on that file.
        int other = open(path.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        EXPECT_NE(fcntl(other, F_OFD_SETLK, &lock), 0) << container << ": the replaced image is locked";
        close(other);
        std::string listing = images::Run("ls -a '" + images.Path() + "'");
        // No name with ".copy.", the container and a dot may remain in the folder.
        EXPECT_EQ(listing.find(std::string(".copy.") + container + "."), std::string::npos) << listing;
        HostReinitialise();  // the image as a new start reads it
        HFILE handle = 0;
        // 5000 bytes span several blocks, so this reads back a file stored across the replaced
        // image.
        ASSERT_EQ(OpenExisting("B:ONE.TXT", &handle), NO_ERROR) << container;
        EXPECT_EQ(ReadAll(handle), std::string(5000, '1'));
        DosClose(handle);
    }
}

// One German line at start for each way an image drive can fail; the
// drive is missing (A: is the start folder) or only read.
TEST_F(ImageDrive, StartLinesNameWhatIsWrong) {
    std::string big = images / "big.img";
    // The file is one 128-byte sector larger than the 66560 bytes of tiny, giving 66688, the
    // figure the start line names.
    std::ofstream(big, std::ios::binary) << std::string(20 * 26 * 128 + 128, '\xE5');
    const std::string commaFolder = images / "old,disks";
    // The folder's name holds a comma, and the path must not be split there.
    ASSERT_EQ(mkdir(commaFolder.c_str(), 0755), 0);
    const std::string inCommaFolder = commaFolder + "/disk.img";
    images::MakeBlankImage(inCommaFolder, "tiny");
    std::string empty = images / "empty.img";
    // A zero-length file, which the start line reports as empty rather than as the wrong size.
    std::ofstream(empty, std::ios::binary).flush();
    std::string broken = images / "broken.img";
    images::MakeBlankImage(broken, "tiny");
    {
        // Entry 0 of the directory (track 2, first sector): block 200 of 58.
        std::fstream file(broken, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2 * 26 * 128);
        // CP/M directory entry layout: user 0, name and extension padded with spaces, record count
        // 1 at byte 15, and byte 16 naming block 200 as the first block.
        const char entry[32] = {0, 'B', 'A', 'D', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T', 0, 0, 0, 1, char(200)};
        file.write(entry, sizeof entry);
    }
    std::string packed = images / "packed.sq";
    ASSERT_TRUE(images::MakeSqueezedImage(packed, "tiny"));
    std::string teledisk = images / "disk.td0";
    ASSERT_TRUE(images::MakeEdsk(teledisk, "pcw180", "tele"));
    std::string edsk = images / "disk.dsk";
    ASSERT_TRUE(images::MakeEdsk(edsk, "pcw180", "edsk"));

    // Each value is mounted on B:. A refused drive is absent and its line says "fehlt"; an
    // accepted one is present, and its line is either empty or says the drive is only readable.
    // Strings are split after each hex escape, because a following hex letter such as "c" would
    // otherwise be read as part of the escape.
    const struct {
        std::string value;
        bool present;
        std::string line;
    } cases[] = {
        {images / "gone.img,tiny", false,
         "Laufwerk B: fehlt: CPM_DRIVE_B: das Abbild " + (images / "gone.img") + " fehlt."},
        {image + ",nosuch", false,
         "Laufwerk B: fehlt: CPM_DRIVE_B: das Format \"nosuch\" steht nicht in " + (images / "diskdefs") + "."},
        {big + ",tiny", false,
         "Laufwerk B: fehlt: CPM_DRIVE_B: das Abbild passt nicht zum Format tiny (66688 Bytes, h\x94" "chstens 66560)."},
        {empty + ",tiny", false,
         "Laufwerk B: fehlt: CPM_DRIVE_B: das Abbild ist leer (mkfs.cpm legt ein Dateisystem an)."},
        {image + ",tiny,rw", false, "Laufwerk B: fehlt: CPM_DRIVE_B: unbekannte Angabe \"rw\"."},
        {images.Path() + ",tiny", false,
         "Laufwerk B: fehlt: CPM_DRIVE_B: ein Format und ,ro gelten nur f\x81r Abbilder."},
        {broken + ",tiny", true,
         "Laufwerk B: nur lesbar: das Verzeichnis ist besch\x84" "digt: BAD.TXT nennt Block 200 au\xE1" "erhalb der "
         "Diskette."},
        {packed + ",tiny", true, "Laufwerk B: nur lesbar: gepackte Abbilder werden nur gelesen."},
        {teledisk + ",pcw180", true, "Laufwerk B: nur lesbar: TeleDisk-Abbilder werden nur gelesen."},
        {edsk + ",pcw180", true, ""},
        {inCommaFolder + ",tiny,ro", true, ""},  // the format follows the file's name
        {edsk + ",tiny", false, "Laufwerk B: fehlt: CPM_DRIVE_B: das Abbild passt nicht zum Format tiny (Sektoren von "
                                "512 Bytes)."},
    };
    // Each Mount rebuilds the layer, so no case depends on the one before it.
    for (const auto& c : cases) {
        Mount(c.value);
        EXPECT_EQ(HostDriveIsImage(2), c.present) << c.value;
        EXPECT_EQ(Note(), c.line) << c.value;
    }

    // Another emulator (here: another lock on the file) holds the image.
    int other = open(image.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    Mount(image + ",tiny");
    EXPECT_FALSE(HostDriveIsImage(2));
    EXPECT_EQ(Note(), "Laufwerk B: fehlt: CPM_DRIVE_B: das Abbild ist schon ge\x94" "ffnet (von einem anderen Emulator "
                      "oder Laufwerk).");
    Mount(image + ",tiny,ro");
    EXPECT_TRUE(HostDriveIsImage(2)) << "readers share an image";
    close(other);

    // Without a format: cpmtools' default (CPMTOOLSFMT).
    setenv("CPMTOOLSFMT", "tiny", 1);
    Mount(image);
    unsetenv("CPMTOOLSFMT");
    EXPECT_TRUE(HostDriveIsImage(2));

    // A: that fails is the start folder.
    setenv("CPM_DRIVE_A", (images / "gone.img,tiny").c_str(), 1);
    HostReinitialise();
    EXPECT_FALSE(HostDriveIsImage(1));
    EXPECT_EQ(Note(1), "Laufwerk A: ist der Startordner: CPM_DRIVE_A: das Abbild " + (images / "gone.img") + " fehlt.");
}
