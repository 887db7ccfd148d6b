// Drives, names and files against real temporary folders.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "tests/host/host_fixture.h"

namespace {

// Returns the drive number, where 1 is A:; the drive map is read and then dropped.
uint16_t CurrentDrive() {
    uint16_t drive = 0;
    uint32_t map = 0;
    DosQCurDisk(&drive, &map);
    return drive;
}

}  // namespace

// ---------------------------------------------------------------- drives ---

TEST_F(HostDrives, DriveMapAndCurrentDriveFollowTheWorkingDirectory) {
    b.MakeFolder("x");
    b.MakeFolder("x/y");
    uint16_t drive = 0;
    uint32_t map = 0;
    ASSERT_EQ(DosQCurDisk(&drive, &map), NO_ERROR);
    // Only the low two bits are set: drives 1 and 2, A: and B:, the folders a and b.
    EXPECT_EQ(map, 0x3u);
    EXPECT_EQ(drive, 1);
    EXPECT_EQ(CurrentDirectory(), "");

    // Starting in b's subfolder x/y makes drive 2 current, and its directory is given with
    // backslashes.
    StartIn(b / "x/y");
    EXPECT_EQ(CurrentDrive(), 2);
    EXPECT_EQ(CurrentDirectory(), "x\\y");
    EXPECT_EQ(CurrentDirectory(1), "");  // A: stays at its root
}

TEST_F(HostDrives, TheDeepestDriveRootContainingTheWorkingDirectoryWins) {
    a.MakeFolder("inner");
    a.MakeFolder("inner/z");
    // B: now points at a folder inside A:'s folder, so the working directory lies under both
    // roots. The longer root, B:, is chosen, and the directory is relative to it: z, not inner\z.
    setenv("CPM_DRIVE_B", (a / "inner").c_str(), 1);
    StartIn(a / "inner/z");
    EXPECT_EQ(CurrentDrive(), 2);
    EXPECT_EQ(CurrentDirectory(), "z");
}

TEST_F(HostDrives, WorkingDirectoryOutsideEveryDriveStartsAtTheRootOfA) {
    // A temporary folder that lies in no drive's folder.
    pty::TempFolder elsewhere;
    StartIn(elsewhere.Path());
    EXPECT_EQ(CurrentDrive(), 1);
    EXPECT_EQ(CurrentDirectory(), "");
}

TEST_F(HostDrives, MissingDrivesAreInvalid) {
    // C: points at a folder that does not exist. After the rebuild, C: is refused by number and by
    // prefix, as are drive 0 and a prefix that is no letter.
    setenv("CPM_DRIVE_C", (a / "not-there").c_str(), 1);
    HostReinitialise();
    unsetenv("CPM_DRIVE_C");
    uint16_t attribute = 0;
    EXPECT_EQ(DosSelectDisk(3), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosSelectDisk(0), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosQFileMode("C:X", &attribute), ERROR_INVALID_DRIVE);
    EXPECT_EQ(DosQFileMode("\x7f:X", &attribute), ERROR_INVALID_DRIVE);
    // The refusals leave the drive table usable: selecting B: afterwards succeeds.
    EXPECT_EQ(DosSelectDisk(2), NO_ERROR);
    EXPECT_EQ(CurrentDrive(), 2);
}

TEST_F(HostDrives, ChangeDirectoryKeepsOneCurrentDirectoryPerDrive) {
    a.MakeFolder("Sub");
    a.MakeFolder("Sub/Deep");
    b.MakeFolder("bee");
    // The names are matched without regard to case, and the stored directory takes the case found
    // on disk.
    EXPECT_EQ(DosChDir("SUB\\deep"), NO_ERROR);
    EXPECT_EQ(CurrentDirectory(), "Sub\\Deep");  // the names as they are on disk
    // With a drive prefix, only B:'s own directory becomes bee. A: stays current and keeps
    // Sub\Deep, which the following .. starts from.
    EXPECT_EQ(DosChDir("B:\\BEE"), NO_ERROR);
    EXPECT_EQ(CurrentDrive(), 1);  // a drive prefix does not change the drive
    EXPECT_EQ(CurrentDirectory(2), "bee");
    EXPECT_EQ(DosChDir(".."), NO_ERROR);
    EXPECT_EQ(CurrentDirectory(), "Sub");
    EXPECT_EQ(DosChDir("/Sub/./Deep/"), NO_ERROR);  // slashes, "." and a trailing separator
    EXPECT_EQ(CurrentDirectory(), "Sub\\Deep");
    // A lone backslash returns to the root, which reads as an empty string.
    EXPECT_EQ(DosChDir("\\"), NO_ERROR);
    EXPECT_EQ(CurrentDirectory(), "");
}

TEST_F(HostDrives, CurrentDirectoryQueryReportsTheLengthItNeeds) {
    a.MakeFolder("WORK");
    ASSERT_EQ(DosChDir("WORK"), NO_ERROR);
    uint16_t length = 0;
    // A null buffer with length 0 acts as a size query: the call fails with ERROR_BUFFER_OVERFLOW
    // and writes back the length needed.
    EXPECT_EQ(DosQCurDir(0, nullptr, &length), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 5);  // "WORK" and the zero byte
    char text[5];
    // Four bytes are one short of the five needed. The failed call writes 5 back, so the same call
    // repeated with that length succeeds.
    length = 4;
    EXPECT_EQ(DosQCurDir(0, text, &length), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(DosQCurDir(0, text, &length), NO_ERROR);
    EXPECT_STREQ(text, "WORK");
    length = 0;
    EXPECT_EQ(DosQCurDir(2, nullptr, &length), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 1);  // the root: only the zero byte
    // Drive 5, E:, has no folder here.
    EXPECT_EQ(DosQCurDir(5, text, &length), ERROR_INVALID_DRIVE);
}

// ------------------------------------------------------ names and errors ---

TEST_F(HostDrives, MissingThingsGiveTheirOwnNumbers) {
    // SUB is made current so that relative names, .. and a leading backslash each resolve
    // differently.
    a.MakeFolder("SUB");
    a.Write("SUB/F.TXT", "x");
    ASSERT_EQ(DosChDir("SUB"), NO_ERROR);
    // Each path is tried with both DosQFileMode and DosDelete, and both calls are expected to
    // return the same number.
    struct Case {
        const char* path;
        APIRET qFileMode, deleting;
    } cases[] = {
        {"NOPE.TXT", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {"NODIR\\F.TXT", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"F.TXT\\X", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},       // a file used as a directory
        {"..\\..\\F.TXT", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},  // above the root
        {"\\..", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {"..\\SUB\\F.TXT", NO_ERROR, NO_ERROR},
        {"Q:F.TXT", ERROR_INVALID_DRIVE, ERROR_INVALID_DRIVE},
        {"*.NONE", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},  // wildcards name nothing that exists
        {"N?DIR\\F.TXT", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    };
    // The one existing path, ..\SUB\F.TXT, is deleted by its own DosDelete, so no case after it
    // may rely on F.TXT; none of them do.
    for (const Case& c : cases) {
        uint16_t attribute = 0;
        EXPECT_EQ(DosQFileMode(c.path, &attribute), c.qFileMode) << c.path;
        EXPECT_EQ(DosDelete(c.path), c.deleting) << c.path;
    }
    // Two levels up from SUB is above the root, so it is refused like the .. cases above.
    EXPECT_EQ(DosChDir("..\\.."), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CurrentDirectory(), "SUB");  // a refused change changes nothing
    EXPECT_EQ(DosChDir("NODIR"), ERROR_PATH_NOT_FOUND);

    HFILE handle = 0;
    // Opening a missing file is expected to give ERROR_OPEN_FAILED, not the ERROR_FILE_NOT_FOUND
    // that the queries above give; a missing folder on the way still gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(OpenExisting("NOPE.TXT", &handle), ERROR_OPEN_FAILED);
    EXPECT_EQ(OpenExisting("NODIR\\NOPE.TXT", &handle), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OpenExisting("\\SUB", &handle), ERROR_ACCESS_DENIED);  // a directory
}

TEST_F(HostDrives, NamesMatchWithoutRegardToCaseAndTheExactMatchWins) {
    // The two files differ only in case. An exact spelling picks its own file. Any other spelling
    // picks the first in sorted order, and FOO.TXT sorts before foo.TXT because capitals come
    // first in byte order.
    a.Write("foo.TXT", "lower");
    a.Write("FOO.TXT", "exact");
    a.MakeFolder("sub");
    a.Write("sub/Mixed.Txt", "deep");
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"FOO.TXT", "exact"},
        {"foo.TXT", "lower"},
        {"Foo.Txt", "exact"},  // no exact match: the first in sorted order
        {"SUB\\MIXED.TXT", "deep"},
    };
    // Each spelling must open and must read the content of the file it should pick.
    for (const Case& c : cases) {
        HFILE handle = 0;
        ASSERT_EQ(OpenExisting(c.name, &handle), NO_ERROR) << c.name;
        EXPECT_EQ(ReadAll(handle), c.content) << c.name;
        DosClose(handle);
    }

    char linuxPath[PATH_MAX], root[PATH_MAX];
    // The expected host paths are built on a's folder in the canonical form that realpath gives.
    ASSERT_NE(realpath(a.Path().c_str(), root), nullptr);
    // Lower-case drive letter, and every part in another case: each part resolves to its spelling
    // on disk.
    ASSERT_EQ(HostPathOf("a:\\SUB\\mixed.txt", linuxPath, sizeof linuxPath), NO_ERROR);
    EXPECT_EQ(std::string(linuxPath), std::string(root) + "/sub/Mixed.Txt");
    // For a name not yet on disk, the part that was found keeps its disk case, and the new part
    // keeps the case it was given.
    ASSERT_EQ(HostPathOf("SUB\\New.Txt", linuxPath, sizeof linuxPath), NO_ERROR);  // a name still to be made
    EXPECT_EQ(std::string(linuxPath), std::string(root) + "/sub/New.Txt");
    // A 4-byte buffer is too small for the path and gives ERROR_BUFFER_OVERFLOW.
    EXPECT_EQ(HostPathOf("SUB\\New.Txt", linuxPath, 4), ERROR_BUFFER_OVERFLOW);
}

// A name in another case is found from the folder's listing, which later
// searches take again while the folder stays unchanged (it must have been
// unchanged for a while: time stamps are coarse). A file made meanwhile by
// another process is seen all the same, also when the folder's
// modification time was set back over the change.
TEST_F(HostDrives, NamesInAnotherCaseSeeChangesMadeMeanwhile) {
    a.Write("old.txt", "old");
    // The folder's times from before any lookup are kept, so they can be put back after new.txt is
    // made.
    struct stat before;
    ASSERT_EQ(stat(a.Path().c_str(), &before), 0);
    // Just over two seconds pass, so the folder has been unchanged long enough for its listing to
    // be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto content = [&](const char* name) {
        HFILE handle = 0;
        if (OpenExisting(name, &handle) != NO_ERROR) return std::string("(missing)");
        std::string text = ReadAll(handle);
        DosClose(handle);
        return text;
    };
    EXPECT_EQ(content("OLD.TXT"), "old");  // the listing is taken
    // NEW.TXT is looked up while the listing is fresh, and it is absent.
    EXPECT_EQ(content("NEW.TXT"), "(missing)");
    a.Write("new.txt", "new");
    // The folder's access and modification times are set back to their earlier values, so a check
    // of the modification time alone would see no change. The next lookup must still find new.txt.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, a.Path().c_str(), times, 0), 0);
    EXPECT_EQ(content("NEW.TXT"), "new");
    EXPECT_EQ(content("OLD.TXT"), "old");
}

TEST_F(HostDrives, ANewFileIsCreatedWithTheCaseItWasGiven) {
    a.MakeFolder("dir");
    HFILE handle = 0;
    uint16_t action = 0;
    // Create-or-replace on a name that does not exist gives FILE_CREATED. The folder is found as
    // dir, and the new file keeps the case NewFile.Txt.
    ASSERT_EQ(DosOpen("DIR\\NewFile.Txt", &handle, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    EXPECT_EQ(action, FILE_CREATED);
    uint16_t written = 0;
    EXPECT_EQ(DosWrite(handle, "abc", 3, &written), NO_ERROR);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(DosClose(handle), NO_ERROR);
    EXPECT_EQ(a.Read("dir/NewFile.Txt"), "abc");

    // Replacing it through another case truncates the same file.
    ASSERT_EQ(DosOpen("dir\\NEWFILE.TXT", &handle, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    // FILE_TRUNCATED and no second file: the existing NewFile.Txt is the one that gets emptied.
    EXPECT_EQ(action, FILE_TRUNCATED);
    DosClose(handle);
    EXPECT_TRUE(a.Exists("dir/NewFile.Txt"));
    EXPECT_FALSE(a.Exists("dir/NEWFILE.TXT"));
    EXPECT_EQ(a.Read("dir/NewFile.Txt"), "");

    // "FOO." names FOO, as a CP/M name with a blank type arrives.
    ASSERT_EQ(DosOpen("NOTYPE.", &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    DosClose(handle);
    EXPECT_TRUE(a.Exists("NOTYPE"));
}

TEST_F(HostDrives, OpenActionsAndPositions) {
    a.Write("DATA.BIN", std::string(200, 'd'));
    HFILE handle = 0;
    uint16_t action = 0;
    // Fail-if-exists with create-if-new, on a file that exists, is refused with ERROR_OPEN_FAILED.
    EXPECT_EQ(DosOpen("DATA.BIN", &handle, &action, 0, 0, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
              ERROR_OPEN_FAILED);
    ASSERT_EQ(OpenExisting("DATA.BIN", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    uint32_t position = 0;
    // Seeking 0 from FILE_END reports the size, 200.
    EXPECT_EQ(DosChgFilePtr(handle, 0, FILE_END, &position), NO_ERROR);
    EXPECT_EQ(position, 200u);
    EXPECT_EQ(DosChgFilePtr(handle, 128, FILE_BEGIN, &position), NO_ERROR);
    char record[128];
    uint16_t got = 0;
    // From position 128 only 200 - 128 = 72 bytes are left. The next read at the end gives 0 and
    // NO_ERROR, not an error.
    EXPECT_EQ(DosRead(handle, record, 128, &got), NO_ERROR);
    EXPECT_EQ(got, 72);  // a short read at the end of the file
    EXPECT_EQ(DosRead(handle, record, 128, &got), NO_ERROR);
    EXPECT_EQ(got, 0);
    // After the reads the position is 200, and 10 back gives 190. A further -300 would land at
    // -110, which is refused with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(DosChgFilePtr(handle, -10, FILE_CURRENT, &position), NO_ERROR);
    EXPECT_EQ(position, 190u);
    EXPECT_EQ(DosChgFilePtr(handle, -300, FILE_CURRENT, &position), ERROR_NEGATIVE_SEEK);
    // A new size cuts the file or extends it with zeros.
    EXPECT_EQ(DosNewSize(handle, 130), NO_ERROR);
    EXPECT_EQ(a.Read("DATA.BIN"), std::string(130, 'd'));
    EXPECT_EQ(DosNewSize(handle, 132), NO_ERROR);
    // Going from 130 to 132 appends two zero bytes.
    EXPECT_EQ(a.Read("DATA.BIN"), std::string(130, 'd') + std::string(2, '\0'));
    EXPECT_EQ(DosClose(handle), NO_ERROR);
    // A second close of the same handle is invalid, and so is any later read or resize through it.
    EXPECT_EQ(DosClose(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(handle, record, 1, &got), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosNewSize(handle, 0), ERROR_INVALID_HANDLE);
    ASSERT_EQ(OpenExisting("DATA.BIN", &handle), NO_ERROR);
    // The handle is reopened for reading only, so resizing it is refused with access denied rather
    // than an invalid handle.
    EXPECT_EQ(DosNewSize(handle, 0), ERROR_ACCESS_DENIED);  // open for reading only
    DosClose(handle);
}

// Reads and writes at a position leave the handle's position where it was.
TEST_F(HostDrives, ReadsAndWritesAtAPosition) {
    a.Write("DATA.BIN", std::string(200, 'd'));
    HFILE handle = 0;
    ASSERT_EQ(OpenExisting("DATA.BIN", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    uint32_t position = 0;
    // Position 10 is set first, to show that the positional calls neither use it nor move it.
    ASSERT_EQ(DosChgFilePtr(handle, 10, FILE_BEGIN, &position), NO_ERROR);
    char record[128];
    uint16_t count = 0;
    EXPECT_EQ(HostReadAt(handle, 128, record, 128, &count), NO_ERROR);
    EXPECT_EQ(std::string(record, count), std::string(72, 'd'));  // short at the end of the file
    // At offset 200, exactly the size, nothing is left: the count is 0 with NO_ERROR.
    EXPECT_EQ(HostReadAt(handle, 200, record, 128, &count), NO_ERROR);
    EXPECT_EQ(count, 0);
    // Writing at 300, past the end at 200, fills the 100-byte gap with zeros, as the content read
    // back shows.
    EXPECT_EQ(HostWriteAt(handle, 300, "xyz", 3, &count), NO_ERROR);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(a.Read("DATA.BIN"), std::string(200, 'd') + std::string(100, '\0') + "xyz");
    // Seeking 0 from FILE_CURRENT reads the position, which is still 10.
    EXPECT_EQ(DosChgFilePtr(handle, 0, FILE_CURRENT, &position), NO_ERROR);
    EXPECT_EQ(position, 10u);
    DosClose(handle);
    ASSERT_EQ(OpenExisting("DATA.BIN", &handle), NO_ERROR);
    EXPECT_EQ(HostWriteAt(handle, 0, "x", 1, &count), ERROR_ACCESS_DENIED);  // open for reading only
    DosClose(handle);
    // Handles that are no file of the drives: the screen, one closed.
    for (HFILE other : {kStdOut, handle}) {
        // By now handle is closed, while kStdOut is open but is not a drive file; both are refused
        // the same way.
        EXPECT_EQ(HostReadAt(other, 0, record, 1, &count), ERROR_INVALID_HANDLE);
        EXPECT_EQ(HostWriteAt(other, 0, "x", 1, &count), ERROR_INVALID_HANDLE);
    }
}

// ----------------------------------------------------------------- sharing ---

TEST_F(HostDrives, ConflictingOpensWithinTheProcessAreRefused) {
    a.Write("SHARED.TXT", "s");
    constexpr uint16_t R = OPEN_ACCESS_READONLY, W = OPEN_ACCESS_WRITEONLY, RW = OPEN_ACCESS_READWRITE;
    constexpr uint16_t DRW = OPEN_SHARE_DENYREADWRITE, DW = OPEN_SHARE_DENYWRITE, DR = OPEN_SHARE_DENYREAD,
                       DN = OPEN_SHARE_DENYNONE;
    // Each case opens the file with first and, while holding it, opens it again with second. Both
    // opens reach the same file, so the second is judged against the first one's access and deny
    // mode.
    struct Case {
        uint16_t first, second;
        APIRET expected;
        const char* why;
    } cases[] = {
        {RW | DRW, R | DN, ERROR_SHARING_VIOLATION, "the first denies everything (an open CP/M file)"},
        {R | DW, R | DW, NO_ERROR, "two readers that both deny writing"},
        {R | DW, W | DRW, ERROR_SHARING_VIOLATION, "COPY onto its own source"},
        {R | DN, W | DN, NO_ERROR, "nobody denies anything"},
        {RW | DN, R | DW, ERROR_SHARING_VIOLATION, "the second denies the writing the first does"},
        {R | DR, R | DN, ERROR_SHARING_VIOLATION, "reading denied"},
        {W | DR, W | DN, NO_ERROR, "writing was not denied"},
    };
    for (const Case& c : cases) {
        HFILE first = 0, second = 0;
        ASSERT_EQ(OpenExisting("SHARED.TXT", &first, c.first), NO_ERROR) << c.why;
        // The second open uses a lower-case name: sharing is checked on the file, not on its
        // spelling.
        APIRET status = OpenExisting("shared.txt", &second, c.second);
        EXPECT_EQ(status, c.expected) << c.why;
        // Both handles are closed, so every case starts with the file not open.
        if (status == NO_ERROR) DosClose(second);
        DosClose(first);
    }
}

TEST_F(HostDrives, AFileHeldOpenCannotBeDeletedOrRenamed) {
    a.Write("OPEN.TXT", "o");
    HFILE handle = 0;
    // While held with deny-read-write, the file can be neither deleted nor moved; both give
    // ERROR_SHARING_VIOLATION and leave it in place.
    ASSERT_EQ(OpenExisting("OPEN.TXT", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    EXPECT_EQ(DosDelete("OPEN.TXT"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosMove("OPEN.TXT", "MOVED.TXT"), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(a.Exists("OPEN.TXT"));
    DosClose(handle);
    // Once the handle is closed, the same move and a delete succeed.
    EXPECT_EQ(DosMove("OPEN.TXT", "MOVED.TXT"), NO_ERROR);
    EXPECT_EQ(DosDelete("MOVED.TXT"), NO_ERROR);
    EXPECT_FALSE(a.Exists("MOVED.TXT"));
}

// -------------------------------------------------------------- attributes ---

TEST_F(HostDrives, ReadOnlyIsTheMissingOwnerWritePermission) {
    a.Write("RO.TXT", "keep");
    // 0xFF is set first, to show that the call writes the attribute.
    uint16_t attribute = 0xFF;
    ASSERT_EQ(DosQFileMode("RO.TXT", &attribute), NO_ERROR);
    EXPECT_EQ(attribute, FILE_NORMAL);
    // The attribute is stored as the missing owner-write bit, as the stat below checks.
    ASSERT_EQ(DosSetFileMode("RO.TXT", FILE_READONLY), NO_ERROR);
    struct stat status;
    ASSERT_EQ(stat((a / "RO.TXT").c_str(), &status), 0);
    EXPECT_FALSE(status.st_mode & S_IWUSR);
    // Queried in lower case, it reaches the same file.
    ASSERT_EQ(DosQFileMode("ro.txt", &attribute), NO_ERROR);
    EXPECT_EQ(attribute, FILE_READONLY);

    // Refused by the layer itself, also for root, who may write anyway.
    HFILE handle = 0;
    EXPECT_EQ(OpenExisting("RO.TXT", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE), ERROR_ACCESS_DENIED);
    uint16_t action = 0;
    // Replace-if-exists would truncate the file, so it is refused just as write access is.
    EXPECT_EQ(DosOpen("RO.TXT", &handle, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("RO.TXT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(a.Read("RO.TXT"), "keep");
    ASSERT_EQ(OpenExisting("RO.TXT", &handle), NO_ERROR);  // reading is fine
    DosClose(handle);

    // Clearing the attribute restores the owner-write bit, and the delete then succeeds.
    ASSERT_EQ(DosSetFileMode("RO.TXT", FILE_NORMAL), NO_ERROR);
    EXPECT_EQ(DosDelete("RO.TXT"), NO_ERROR);
}

TEST_F(HostDrives, HiddenSystemAndArchiveLiveInAnExtendedAttribute) {
    // A direct setxattr on PROBE checks whether the file system keeps user attributes; without
    // them the test is skipped.
    a.Write("PROBE", "");
    if (setxattr((a / "PROBE").c_str(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    a.Write("H.TXT", "h");
    // The three bits set together come back together from DosQFileMode.
    ASSERT_EQ(DosSetFileMode("H.TXT", FILE_HIDDEN | FILE_ARCHIVED | FILE_READONLY), NO_ERROR);
    uint16_t attribute = 0;
    ASSERT_EQ(DosQFileMode("H.TXT", &attribute), NO_ERROR);
    EXPECT_EQ(attribute, FILE_HIDDEN | FILE_ARCHIVED | FILE_READONLY);

    HDIR search = HDIR_SYSTEM;
    FileFindBuf found;
    uint16_t count = 1;
    // A search for FILE_NORMAL skips the hidden file. Asking for FILE_HIDDEN includes it, and its
    // record carries all three bits.
    EXPECT_EQ(DosFindFirst("H.TXT", &search, FILE_NORMAL, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
    count = 1;
    ASSERT_EQ(DosFindFirst("H.TXT", &search, FILE_HIDDEN, &found, sizeof found, &count), NO_ERROR);
    EXPECT_EQ(found.attributes, FILE_HIDDEN | FILE_ARCHIVED | FILE_READONLY);

    // Setting FILE_NORMAL clears each bit set above.
    ASSERT_EQ(DosSetFileMode("H.TXT", FILE_NORMAL), NO_ERROR);
    ASSERT_EQ(DosQFileMode("H.TXT", &attribute), NO_ERROR);
    EXPECT_EQ(attribute, FILE_NORMAL);
}

// ------------------------------------------------------------- searches ---

namespace {

// Collects a search's names one record per call, with count 1. It stops on any error, or when a
// call fills no record. It uses the HDIR_SYSTEM handle and never closes it.
std::vector<std::string> FindAll(const char* pattern, uint16_t attribute) {
    std::vector<std::string> names;
    HDIR search = HDIR_SYSTEM;
    FileFindBuf found;
    uint16_t count = 1;
    APIRET status = DosFindFirst(pattern, &search, attribute, &found, sizeof found, &count);
    while (status == NO_ERROR && count == 1) {
        names.push_back(found.name);
        status = DosFindNext(search, &found, sizeof found, &count);
    }
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST_F(HostDrives, SearchesSeeShortNamesInAStableOrder) {
    // Only names in 8.3 form are expected to be seen. toolongname.txt, x.long, .hidden, two.dots.x
    // and sp ace.txt appear in no expected list below.
    for (const char* name : {"b.com", "A.TXT", "NOEXT", "toolongname.txt", "x.long", ".hidden", "two.dots.x",
                             "sp ace.txt"})
        a.Write(name, "1");
    a.MakeFolder("SUBDIR");
    a.Write("SUBDIR/IN.ASM", "2");
    struct Case {
        const char* pattern;
        uint16_t attribute;
        Names expected;
    } cases[] = {
        {"*.*", FILE_NORMAL, {"A.TXT", "b.com", "NOEXT"}},  // the root lists no . and ..
        {"*.*", FILE_DIRECTORY, {"A.TXT", "b.com", "NOEXT", "SUBDIR"}},
        {"*", FILE_NORMAL, {"A.TXT", "b.com", "NOEXT"}},
        {"????????.???", FILE_NORMAL, {"A.TXT", "b.com", "NOEXT"}},
        {"*.COM", FILE_NORMAL, {"b.com"}},
        {"NOEXT.", FILE_NORMAL, {"NOEXT"}},
        {"*.", FILE_NORMAL, {"NOEXT"}},
        {"?.TXT", FILE_NORMAL, {"A.TXT"}},
        {"A:\\SUBDIR\\*.*", FILE_DIRECTORY, {".", "..", "IN.ASM"}},
        {"SUBDIR\\*.ASM", FILE_NORMAL, {"IN.ASM"}},
        {"NOPE.*", FILE_NORMAL, {}},
    };
    // The expected order A.TXT, b.com, NOEXT is not byte order, where b.com would come after
    // NOEXT; the sort ignores case.
    for (const Case& c : cases) EXPECT_EQ(FindAll(c.pattern, c.attribute), c.expected) << c.pattern;

    HDIR search = HDIR_SYSTEM;
    FileFindBuf found;
    uint16_t count = 1;
    // A search that finds nothing gives ERROR_NO_MORE_FILES and sets count to 0. A missing folder
    // in the pattern gives ERROR_PATH_NOT_FOUND instead.
    EXPECT_EQ(DosFindFirst("NOPE.*", &search, 0, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0);
    count = 1;
    EXPECT_EQ(DosFindFirst("NODIR\\*.*", &search, 0, &found, sizeof found, &count), ERROR_PATH_NOT_FOUND);
    count = 1;
    EXPECT_EQ(DosFindFirst("\x7f:????????.???", &search, 0, &found, sizeof found, &count), ERROR_INVALID_DRIVE);
}

TEST_F(HostDrives, SearchRecordCarriesSizePackedDateTimeAndAttributes) {
    a.Write("REC.DAT", std::string(1234, 'r'));
    // 5 March 1992, 13:05:08 local time.
    struct tm local {};
    // tm_year counts from 1900 and tm_mon from 0, so 92 and 2 mean 1992 and March. A tm_isdst of
    // -1 lets mktime decide daylight saving.
    local.tm_year = 92, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 13, local.tm_min = 5, local.tm_sec = 8;
    local.tm_isdst = -1;
    struct timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimes((a / "REC.DAT").c_str(), times), 0);
    // Mode 0444 gives the FILE_READONLY expected in the record.
    ASSERT_EQ(chmod((a / "REC.DAT").c_str(), 0444), 0);

    HDIR search = HDIR_SYSTEM;
    FileFindBuf found;
    uint16_t count = 1;
    // With a drive prefix, the root and a lower-case pattern, the search still finds REC.DAT.
    ASSERT_EQ(DosFindFirst("A:\\rec.*", &search, FILE_NORMAL, &found, sizeof found, &count), NO_ERROR);
    EXPECT_EQ(found.fileSize, 1234u);
    // The date is packed as (year - 1980) << 9 | month << 5 | day, so 1992 gives 12.
    EXPECT_EQ(found.writeDate, (12 << 9) | (3 << 5) | 5);
    // The time is packed as hour << 11 | minute << 5 | seconds / 2, so the 8 seconds become 4.
    EXPECT_EQ(found.writeTime, (13 << 11) | (5 << 5) | 4);
    EXPECT_EQ(found.attributes, FILE_READONLY);
    // The length of REC.DAT, without a zero byte.
    EXPECT_EQ(found.nameLength, 7);
    EXPECT_STREQ(found.name, "REC.DAT");
    // There was only one match, so the next call ends the search and sets count to 0.
    EXPECT_EQ(DosFindNext(search, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0);
}

TEST_F(HostDrives, SearchesOfTheirOwnRunBesideTheStandingOne) {
    for (const char* name : {"ONE.A", "TWO.A", "X.B"}) a.Write(name, "");
    // HDIR_SYSTEM names the one standing search. HDIR_CREATE asks for a new handle, which is
    // written back into own.
    HDIR standing = HDIR_SYSTEM, own = HDIR_CREATE;
    FileFindBuf found;
    uint16_t count = 1;
    ASSERT_EQ(DosFindFirst("*.A", &standing, 0, &found, sizeof found, &count), NO_ERROR);
    ASSERT_EQ(DosFindFirst("*.B", &own, 0, &found, sizeof found, &count), NO_ERROR);
    EXPECT_NE(own, HDIR_SYSTEM);
    EXPECT_STREQ(found.name, "X.B");
    // The standing search resumes after ONE.A, even though another search ran in between.
    ASSERT_EQ(DosFindNext(standing, &found, sizeof found, &count), NO_ERROR);
    EXPECT_STREQ(found.name, "TWO.A");
    EXPECT_EQ(DosFindClose(own), NO_ERROR);
    EXPECT_EQ(DosFindNext(own, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
}

TEST_F(HostDrives, NamesOnDiskAreUtf8AndCodePage850InsideUnderAUtf8Locale) {
    // The locale is set before the rebuild. The test expects UTF-8 names on disk and single code
    // page 850 bytes inside.
    setenv("LC_ALL", "C.UTF-8", 1);
    HostReinitialise();
    a.Write("m\xC3\xBCll.txt", "trash");       // müll.txt
    a.Write("\xE2\x82\xAC.txt", "euro");        // €.txt: the code page has no €
    a.MakeFolder("\xC3\x9C" "bung");             // Übung
    // €.txt is absent from the listing: a name with a character outside the code page is not
    // shown.
    EXPECT_EQ(FindAll("*.*", FILE_DIRECTORY), (Names{"m\x81ll.txt", "\x9A" "bung"}));

    HFILE handle = 0;
    ASSERT_EQ(OpenExisting("M\x9ALL.TXT", &handle), NO_ERROR);  // MÜLL.TXT
    EXPECT_EQ(ReadAll(handle), "trash");
    DosClose(handle);
    uint16_t action = 0;
    // A file made inside that folder, named in code page 850, gets a UTF-8 name on disk.
    ASSERT_EQ(DosOpen("\x9A" "BUNG\\GR\x99\xE1" "E.TXT", &handle, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    DosClose(handle);
    EXPECT_TRUE(a.Exists("\xC3\x9C" "bung/GR\xC3\x96\xC3\x9F" "E.TXT"));  // Übung/GRÖßE.TXT
    EXPECT_EQ(DosDelete("\x9A" "BUNG\\*.TXT"), NO_ERROR);  // wildcards inside that folder
    EXPECT_FALSE(a.Exists("\xC3\x9C" "bung/GR\xC3\x96\xC3\x9F" "E.TXT"));
    // The folder named in lower case matches, and the current directory then shows its case on
    // disk.
    ASSERT_EQ(DosChDir("\x81" "bung"), NO_ERROR);
    EXPECT_EQ(CurrentDirectory(), "\x9A" "bung");
    unsetenv("LC_ALL");
}

// ---------------------------------------------------- delete and rename ---

TEST_F(HostDrives, DeleteWithWildcardsRemovesEveryMatchingNormalFile) {
    for (const char* name : {"A.TMP", "B.TMP", "C.TXT"}) a.Write(name, "");
    a.Write("R.TMP", "");
    ASSERT_EQ(DosSetFileMode("R.TMP", FILE_READONLY), NO_ERROR);
    // The delete goes on past the refused file: A.TMP and B.TMP go, R.TMP stays, and the refusal's
    // number is returned.
    EXPECT_EQ(DosDelete("????????.TMP"), ERROR_ACCESS_DENIED);  // the read-only one stays
    EXPECT_FALSE(a.Exists("A.TMP"));
    EXPECT_FALSE(a.Exists("B.TMP"));
    EXPECT_TRUE(a.Exists("R.TMP"));
    EXPECT_TRUE(a.Exists("C.TXT"));
    // With no match, a delete gives ERROR_FILE_NOT_FOUND, where a search gives
    // ERROR_NO_MORE_FILES.
    EXPECT_EQ(DosDelete("*.NONE"), ERROR_FILE_NOT_FOUND);
}

TEST_F(HostDrives, AnInterruptedWildcardDeleteLeavesNoSearchOpen) {
    for (const char* name : {"A.TMP", "B.TMP"}) a.Write(name, "");
    // Static, so the lambda below can use it without a capture.
    static bool interrupted;
    interrupted = true;
    // While interrupted is true, each check throws, so every delete is cut short by the exception.
    DosSetInterruptCheck([] {
        if (interrupted) throw 1;
    });
    // Repeated 300 times, so that a search left open by each interrupted delete would pile up.
    // Afterwards a new search must still get a handle and must find *.TMP, which shows the files
    // were not all deleted.
    for (int i = 0; i < 300; ++i) EXPECT_ANY_THROW(DosDelete("*.TMP"));
    interrupted = false;
    // The check is removed so that later calls run uninterrupted.
    DosSetInterruptCheck(nullptr);
    HDIR own = HDIR_CREATE;
    FileFindBuf found;
    uint16_t count = 1;
    EXPECT_EQ(DosFindFirst("*.TMP", &own, FILE_NORMAL, &found, sizeof found, &count), NO_ERROR);
    DosFindClose(own);
}

TEST_F(HostDrives, RenameRefusesToReplaceAndStaysOnItsDrive) {
    a.Write("OLD.TXT", "old");
    a.Write("TAKEN.TXT", "taken");
    a.MakeFolder("SUB");
    // taken.txt matches TAKEN.TXT without regard to case, so the target exists and the move is
    // refused, leaving its content intact.
    EXPECT_EQ(DosMove("OLD.TXT", "taken.txt"), ERROR_FILE_EXISTS);
    EXPECT_EQ(a.Read("TAKEN.TXT"), "taken");
    // A target on B: is refused with ERROR_NOT_SAME_DEVICE, not copied across.
    EXPECT_EQ(DosMove("OLD.TXT", "B:\\OLD.TXT"), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(DosMove("NONE.TXT", "X.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosMove("old.txt", "Old.Txt"), NO_ERROR);  // a new case for the same file
    EXPECT_TRUE(a.Exists("Old.Txt"));
    // OLD.TXT now finds Old.Txt and moves it into SUB under a new name.
    EXPECT_EQ(DosMove("OLD.TXT", "SUB\\MOVED.TXT"), NO_ERROR);
    EXPECT_EQ(a.Read("SUB/MOVED.TXT"), "old");
}

TEST_F(HostDrives, DirectoriesAreMadeAndRemovedWithTheHostsRefusals) {
    // Once NEW exists, new names the same folder, and the second DosMkDir is refused with
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(DosMkDir("NEW"), NO_ERROR);
    EXPECT_EQ(DosMkDir("new"), ERROR_ACCESS_DENIED);
    a.Write("NEW/F", "");
    EXPECT_EQ(DosRmDir("NEW"), ERROR_DIR_NOT_EMPTY);
    a.MakeFolder("HERE");
    ASSERT_EQ(DosChDir("HERE"), NO_ERROR);
    // With HERE current, removing HERE or the root is refused, and both give
    // ERROR_CURRENT_DIRECTORY.
    EXPECT_EQ(DosRmDir("\\HERE"), ERROR_CURRENT_DIRECTORY);
    EXPECT_EQ(DosRmDir("\\"), ERROR_CURRENT_DIRECTORY);
    ASSERT_EQ(DosChDir(".."), NO_ERROR);
    // After moving up, the folder is removed even when named in lower case.
    EXPECT_EQ(DosRmDir("here"), NO_ERROR);
    EXPECT_FALSE(a.Exists("HERE"));
    EXPECT_EQ(DosRmDir("NOPE"), ERROR_PATH_NOT_FOUND);
}

// --------------------------------------------------------- file details ---

TEST_F(HostDrives, FileInfoCarriesDatesToAnotherFile) {
    a.Write("SRC", "s");
    struct tm local {};
    // tm_sec stays 0 from the zeroed struct, giving 9:30:00 on 14 July 2001, local time.
    local.tm_year = 101, local.tm_mon = 6, local.tm_mday = 14, local.tm_hour = 9, local.tm_min = 30;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes((a / "SRC").c_str(), times), 0);
    HDIR search = HDIR_SYSTEM;
    FileFindBuf found;
    uint16_t count = 1;
    ASSERT_EQ(DosFindFirst("SRC", &search, 0, &found, sizeof found, &count), NO_ERROR);

    HFILE target = 0;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("DST", &target, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    // SRC's search record is the level-1 buffer for DST. DosQFileInfo at the same level must then
    // report SRC's packed date and time.
    EXPECT_EQ(DosSetFileInfo(target, 1, &found, 22), NO_ERROR);
    FileStatus status{};
    EXPECT_EQ(DosQFileInfo(target, 1, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.writeDate, found.writeDate);
    EXPECT_EQ(status.writeTime, found.writeTime);
    DosClose(target);
    struct stat written;
    ASSERT_EQ(stat((a / "DST").c_str(), &written), 0);
    // The host time matches to the second: packed seconds go in steps of two, and 9:30:00 is even,
    // so nothing is lost.
    EXPECT_EQ(written.st_mtime, when);
}

TEST_F(HostDrives, AFullDiskIsReportedAsSuch) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The drive file is a link to /dev/full, where every write fails for lack of space.
    ASSERT_EQ(symlink("/dev/full", (a / "FULL.DAT").c_str()), 0);
    HFILE handle = 0;
    uint16_t action = 0;
    ASSERT_EQ(DosOpen("FULL.DAT", &handle, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE),
              NO_ERROR);
    char record[128] = {};
    // written starts at 99, to show that a failed write stores 0.
    uint16_t written = 99;
    EXPECT_EQ(DosWrite(handle, record, sizeof record, &written), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0);
    // The positional write reports the same full disk and the same zero count.
    EXPECT_EQ(HostWriteAt(handle, 256, record, sizeof record, &written), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0);
    DosClose(handle);
}

TEST_F(HostDrives, FileSystemFiguresComeFromTheDrivesFolder) {
    struct statvfs figures;
    ASSERT_EQ(statvfs(b.Path().c_str(), &figures), 0);
    FsAllocate info{};
    ASSERT_EQ(DosQFSInfo(2, 1, &info, sizeof info), NO_ERROR);
    // Total bytes are sectors per unit times bytes per sector times units, computed in unsigned
    // long long; the statvfs side is fragment size times blocks.
    unsigned long long total = (unsigned long long)info.sectorsPerUnit * info.bytesPerSector * info.units;
    unsigned long long expected = (unsigned long long)figures.f_frsize * figures.f_blocks;
    // The totals are expected to agree only when the block count fits in 32 bits; above that, only
    // the available-unit bound is checked.
    if (figures.f_blocks <= 0xFFFFFFFFu) {
        EXPECT_EQ(total, expected);
    }
    EXPECT_LE(info.availableUnits, info.units);
    // Drive 9, I:, has no folder here.
    EXPECT_EQ(DosQFSInfo(9, 1, &info, sizeof info), ERROR_INVALID_DRIVE);
}

// Several errno values share a number: EACCES and EPERM, ENOSPC and EDQUOT, EIO and EPIPE. An
// errno of 0 gives NO_ERROR.
TEST(HostErrors, ErrnoValuesBecomeHostNumbers) {
    struct Case {
        int error;
        APIRET expected;
    } cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},  {ENOTDIR, ERROR_PATH_NOT_FOUND},  {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},   {EPERM, ERROR_ACCESS_DENIED},     {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EXDEV, ERROR_NOT_SAME_DEVICE}, {EROFS, ERROR_WRITE_PROTECT},
        {EEXIST, ERROR_FILE_EXISTS},     {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},       {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EIO, ERROR_GEN_FAILURE},        {EPIPE, ERROR_GEN_FAILURE},       {0, NO_ERROR},
    };
    // strerror puts the errno's readable name into the failure message.
    for (const Case& c : cases) EXPECT_EQ(HostErrorFromErrno(c.error), c.expected) << strerror(c.error);
}

// Links placed in a drive by a host user: what is read through them may
// stay, but nothing outside the drives is created, cut, deleted, moved or
// changed through them, whether the link is the file or a folder on the way.
// A link into another drive's folder leaves the drive's own folder: written
// through that drive's letter only.
TEST_F(HostDrives, WritesNeverFollowALinkOutOfTheDrives) {
    // outside is a temporary folder in no drive. FILE.TXT links to a file in it, OUT links to the
    // folder itself and TOB links to B:'s folder.
    pty::TempFolder outside;
    outside.Write("KEEP.TXT", "outside");
    ASSERT_EQ(symlink((outside / "KEEP.TXT").c_str(), (a / "FILE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (a / "OUT").c_str()), 0);
    ASSERT_EQ(symlink(b.Path().c_str(), (a / "TOB").c_str()), 0);
    HFILE handle;
    uint16_t action;
    // The helper closes any handle it got, so each case leaves nothing open; only the status is
    // returned.
    auto open = [&](const char* name, uint16_t flags, uint16_t mode) {
        APIRET status = DosOpen(name, &handle, &action, 0, 0, flags, mode | OPEN_SHARE_DENYNONE);
        if (status == NO_ERROR) DosClose(handle);
        return status;
    };
    constexpr uint16_t kReplace = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
    constexpr uint16_t kExisting = OPEN_ACTION_OPEN_IF_EXISTS;
    // Each case holds a call rather than a value, so it runs only in the loop, in list order.
    struct Case {
        const char* what;
        std::function<APIRET()> call;
        APIRET expected;
    } cases[] = {
        {"read through a link", [&] { return open("FILE.TXT", kExisting, OPEN_ACCESS_READONLY); }, NO_ERROR},
        {"read in a linked folder", [&] { return open("OUT\\KEEP.TXT", kExisting, OPEN_ACCESS_READONLY); }, NO_ERROR},
        {"replace through a link", [&] { return open("FILE.TXT", kReplace, OPEN_ACCESS_WRITEONLY); }, ERROR_ACCESS_DENIED},
        {"write through a link", [&] { return open("FILE.TXT", kExisting, OPEN_ACCESS_READWRITE); }, ERROR_ACCESS_DENIED},
        {"replace in a linked folder", [&] { return open("OUT\\KEEP.TXT", kReplace, OPEN_ACCESS_WRITEONLY); },
         ERROR_ACCESS_DENIED},
        {"create in a linked folder", [&] { return open("OUT\\NEW.TXT", kReplace, OPEN_ACCESS_WRITEONLY); },
         ERROR_ACCESS_DENIED},
        {"attributes through a link", [&] { return DosSetFileMode("FILE.TXT", FILE_READONLY); }, ERROR_ACCESS_DENIED},
        {"delete in a linked folder", [&] { return DosDelete("OUT\\KEEP.TXT"); }, ERROR_ACCESS_DENIED},
        {"delete with wildcards there", [&] { return DosDelete("OUT\\*.TXT"); }, ERROR_ACCESS_DENIED},
        {"move out of a linked folder", [&] { return DosMove("OUT\\KEEP.TXT", "MOVED.TXT"); }, ERROR_ACCESS_DENIED},
        {"move into a linked folder", [&] { return DosMove("FILE.TXT", "OUT\\MOVED.TXT"); }, ERROR_ACCESS_DENIED},
        {"folder in a linked folder", [&] { return DosMkDir("OUT\\SUB"); }, ERROR_ACCESS_DENIED},
        {"create in another drive's folder", [&] { return open("TOB\\NEW.TXT", kReplace, OPEN_ACCESS_WRITEONLY); },
         ERROR_ACCESS_DENIED},
        {"the link itself is renamed", [&] { return DosMove("FILE.TXT", "LINK.TXT"); }, NO_ERROR},
        {"and deleted", [&] { return DosDelete("LINK.TXT"); }, NO_ERROR},
    };
    // Order matters: the last two cases rename FILE.TXT to LINK.TXT and then delete it, so they
    // run after every case that uses FILE.TXT. The delete removes the link, not KEEP.TXT.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(outside.Read("KEEP.TXT"), "outside");
    struct stat status;
    ASSERT_EQ(stat((outside / "KEEP.TXT").c_str(), &status), 0);
    // Owner write is still set on KEEP.TXT: DosSetFileMode through the link changed nothing.
    EXPECT_TRUE(status.st_mode & S_IWUSR);
    EXPECT_FALSE(outside.Exists("NEW.TXT"));
    EXPECT_FALSE(outside.Exists("MOVED.TXT"));
    EXPECT_FALSE(outside.Exists("SUB"));
    // The create through TOB left no file in B:'s folder, even though B: is a drive.
    EXPECT_FALSE(b.Exists("NEW.TXT"));
    EXPECT_FALSE(a.Exists("LINK.TXT"));
}

// Names that differ only in case (case twins) are one CP/M name: shown
// once, opened as one chosen file, and never made, replaced, renamed or
// deleted, so that no edit is left behind under a name that now means the
// other file.
TEST_F(HostDrives, CaseTwinsAreShownOnceOpenedAsOneAndNeverReplaced) {
    // Foo.txt and foo.TXT are twin files, and Sub and SUB are twin folders.
    a.Write("Foo.txt", "first");
    a.Write("foo.TXT", "second");
    a.Write("BAR.TXT", "bar");
    a.MakeFolder("Sub");
    a.MakeFolder("SUB");

    HDIR search = HDIR_CREATE;
    FileFindBuf found[8];
    uint16_t count = 8;
    // Up to eight records at once: count goes in as the room and comes out as the number filled,
    // here 2, BAR.TXT and one entry for the twins.
    ASSERT_EQ(DosFindFirst("*.TXT", &search, FILE_NORMAL, found, sizeof found, &count), NO_ERROR);
    DosFindClose(search);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(found[0].name, "BAR.TXT");
    EXPECT_STREQ(found[1].name, "Foo.txt");  // the first in byte order: the one FOO.TXT opens

    HFILE handle = 0;
    // FOO.TXT matches neither twin exactly, so the first in byte order opens: Foo.txt, since F
    // comes before f, which reads first.
    ASSERT_EQ(OpenExisting("FOO.TXT", &handle), NO_ERROR);
    EXPECT_EQ(ReadAll(handle), "first");
    DosClose(handle);
    // Opening the chosen file for writing stays possible: it is that file.
    ASSERT_EQ(OpenExisting("FOO.TXT", &handle, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    DosClose(handle);

    // Both flag sets run on the twin name with read-write access; a handle that opens is closed
    // again at once.
    auto open = [&](uint16_t flags) {
        uint16_t action = 0;
        APIRET status = DosOpen("FOO.TXT", &handle, &action, 0, FILE_NORMAL, flags,
                                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
        if (status == NO_ERROR) DosClose(handle);
        return status;
    };
    struct Case {
        const char* what;
        std::function<APIRET()> call;
    } cases[] = {
        {"make (replace)", [&] { return open(OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW); }},
        {"create only", [&] { return open(OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW); }},
        {"delete", [] { return DosDelete("FOO.TXT"); }},
        {"delete with wildcards", [] { return DosDelete("*.TXT"); }},
        {"rename from it", [] { return DosMove("foo.txt", "NEW.TXT"); }},
        {"rename to it", [&] {
             // OTHER.TXT is written inside the case so that the move has a real source. It stays
             // after the refusal and is the source of the HostReplaceFile case next.
             a.Write("OTHER.TXT", "other");
             return DosMove("OTHER.TXT", "FOO.TXT");
         }},
        {"replace it by COPY's commit", [] { return HostReplaceFile("OTHER.TXT", "FOO.TXT"); }},
        {"a folder of its name", [] { return DosMkDir("FOO.TXT"); }},
        {"remove twin folders", [] { return DosRmDir("sub"); }},
    };
    for (const Case& c : cases) {
        // Every case must give ERROR_DUP_NAME, and after each one both twins keep their own
        // content.
        EXPECT_EQ(c.call(), ERROR_DUP_NAME) << c.what;
        EXPECT_EQ(a.Read("Foo.txt"), "first") << c.what;
        EXPECT_EQ(a.Read("foo.TXT"), "second") << c.what;
    }
    EXPECT_FALSE(a.Exists("BAR.TXT"));  // the wildcard delete took the others
    EXPECT_TRUE(a.Exists("Sub") && a.Exists("SUB"));

    // The message names the twins of the last refusal.
    char text[256];
    uint16_t length = 0;
    // The text for ERROR_DUP_NAME names the twins of the latest refusal. The last case was
    // DosRmDir on sub, so SUB and Sub, in byte order.
    EXPECT_EQ(DosTrueGetMessage(nullptr, 0, text, sizeof text, ERROR_DUP_NAME, &length), NO_ERROR);
    std::string message(text, length);
    // rfind from position 0 tests the prefix only.
    EXPECT_EQ(message.rfind("SYS0052: ", 0), 0u) << message;
    EXPECT_NE(message.find("SUB und Sub"), std::string::npos) << message;
    // Deleting FOO.TXT is refused again, so the message now names the file twins, Foo.txt before
    // foo.TXT.
    DosDelete("FOO.TXT");
    length = 0;
    DosTrueGetMessage(nullptr, 0, text, sizeof text, ERROR_DUP_NAME, &length);
    EXPECT_NE(std::string(text, length).find("Foo.txt und foo.TXT"), std::string::npos);

    // The name in capitals is the one shown and opened when it is there.
    a.Write("FOO.TXT", "capitals");
    count = 8;
    search = HDIR_CREATE;
    ASSERT_EQ(DosFindFirst("FOO.*", &search, FILE_NORMAL, found, sizeof found, &count), NO_ERROR);
    DosFindClose(search);
    ASSERT_EQ(count, 1);
    // With FOO.TXT present, all three names are one name, shown once as the exact capitals.
    EXPECT_STREQ(found[0].name, "FOO.TXT");
    // Eight bytes are the length of the content capitals, so the record describes FOO.TXT and not
    // a twin.
    EXPECT_EQ(found[0].fileSize, 8u);
}
