// Sharing modes across processes: a second process (a fork with the same
// drives) holds a handle; this one's opens, deletes and renames are refused
// as they would be inside one process, and a host tool that does not lock
// is not held up.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/host/host_fixture.h"

namespace {

constexpr uint16_t kMake = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr uint16_t kExisting = OPEN_ACTION_OPEN_IF_EXISTS;

// A forked process that opens a file with the layer and holds it until it
// is destroyed.
class OtherProcess {
public:
    // status carries the child's DosOpen result back to the parent; release keeps the child
    // holding its handle until the parent closes the write end.
    OtherProcess(const char* name, uint16_t flags, uint16_t mode) {
        int status[2], release[2];
        if (pipe(status) != 0 || pipe(release) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(status[0]);
            close(release[1]);
            HFILE handle = 0;
            uint16_t action = 0;
            APIRET result = DosOpen(name, &handle, &action, 0, FILE_NORMAL, flags, mode);
            // The low three bits are the access mode; when it allows writing, the child writes
            // "other", which the tests then find in the file.
            if (result == NO_ERROR && (mode & 7) != OPEN_ACCESS_READONLY) {
                uint16_t written = 0;
                DosWrite(handle, "other", 5, &written);
            }
            if (write(status[1], &result, sizeof result) != sizeof result) _exit(1);
            char byte;
            // read returns 0 once the parent closes its end, and 1 if a byte arrives; the loop
            // repeats only on errors. _exit skips the test framework's exit handlers in the fork.
            while (read(release[0], &byte, 1) < 0) {
            }
            _exit(0);
        }
        close(status[1]);
        close(release[0]);
        release_ = release[1];
        // Blocking here until the child answers means the hold is in place before the constructor
        // returns.
        if (read(status[0], &result_, sizeof result_) != sizeof result_) ADD_FAILURE() << "no answer from the fork";
        close(status[0]);
    }
    ~OtherProcess() { End(); }
    APIRET Result() const { return result_; }
    void End() {
        // Also covers a failed fork, where child_ is -1, and a second call, since End sets child_
        // to -1 after reaping the child.
        if (child_ <= 0) return;
        close(release_);
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    // Left at 0xFFFF when no answer arrives from the fork.
    APIRET result_ = 0xFFFF;
};

APIRET OpenHere(const char* name, uint16_t flags, uint16_t mode) {
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET status = DosOpen(name, &handle, &action, 0, FILE_NORMAL, flags, mode);
    // Closing at once means a successful open leaves no hold that could affect later cases.
    if (status == NO_ERROR) DosClose(handle);
    return status;
}

}  // namespace

// The BDOS's own mode (read-write, others denied) in another process.
TEST_F(HostDrives, AFileAnotherProcessHoldsDenyingAllIsRefusedHere) {
    a.Write("SHARED.DAT", "");
    a.Write("NEW.DAT", "new");
    OtherProcess other("SHARED.DAT", kMake, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
    ASSERT_EQ(other.Result(), NO_ERROR);
    struct Case {
        const char* what;
        std::function<APIRET()> call;
    } cases[] = {
        {"make", [] { return OpenHere("SHARED.DAT", kMake, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE); }},
        {"read sharing everything",
         [] { return OpenHere("shared.dat", kExisting, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE); }},
        {"write", [] { return OpenHere("SHARED.DAT", kExisting, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE); }},
        {"delete", [] { return DosDelete("SHARED.DAT"); }},
        {"delete with wildcards", [] { return DosDelete("SHARED.*"); }},
        {"rename", [] { return DosMove("SHARED.DAT", "MOVED.DAT"); }},
        {"replace by COPY's commit", [] { return HostReplaceFile("NEW.DAT", "SHARED.DAT"); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), ERROR_SHARING_VIOLATION) << c.what;
    // "other" is the child's write; none of the refused calls, including the replace, changed the
    // file.
    EXPECT_EQ(a.Read("SHARED.DAT"), "other");
    EXPECT_EQ(a.Read("NEW.DAT"), "new");

    // A host tool that does not lock reads and writes as it likes.
    int fd = open((a / "SHARED.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char text[8] = {};
    EXPECT_EQ(read(fd, text, sizeof text), 5);
    // A plain descriptor ignores the hold: overwriting byte 0 turns "other" into "Other".
    EXPECT_EQ(pwrite(fd, "O", 1, 0), 1);
    close(fd);
    EXPECT_EQ(a.Read("SHARED.DAT"), "Other");

    // Once the other process is gone, so is its hold.
    other.End();
    EXPECT_EQ(OpenHere("SHARED.DAT", kMake, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE), NO_ERROR);
    EXPECT_EQ(DosMove("SHARED.DAT", "MOVED.DAT"), NO_ERROR);
    EXPECT_EQ(DosDelete("MOVED.DAT"), NO_ERROR);
}

TEST_F(HostDrives, ModesAcrossProcessesCombineAsInsideOne) {
    a.Write("DATA.TXT", "data");
    constexpr uint16_t R = OPEN_ACCESS_READONLY, W = OPEN_ACCESS_WRITEONLY, RW = OPEN_ACCESS_READWRITE;
    constexpr uint16_t None = OPEN_SHARE_DENYNONE, DenyW = OPEN_SHARE_DENYWRITE, DenyR = OPEN_SHARE_DENYREAD,
                       DenyRW = OPEN_SHARE_DENYREADWRITE;
    struct Case {
        uint16_t other, here;
        APIRET expected;
    } cases[] = {
        {R | DenyW, R | None, NO_ERROR},
        {R | DenyW, R | DenyW, NO_ERROR},
        {R | DenyW, W | None, ERROR_SHARING_VIOLATION},
        {R | DenyW, RW | None, ERROR_SHARING_VIOLATION},
        {R | None, RW | DenyW, NO_ERROR},
        {R | None, R | DenyRW, ERROR_SHARING_VIOLATION},  // here denies the other's reading
        {W | None, R | DenyW, ERROR_SHARING_VIOLATION},   // here denies the other's writing
        {W | None, R | DenyR, NO_ERROR},
        {W | DenyR, W | None, NO_ERROR},
        {W | DenyR, R | None, ERROR_SHARING_VIOLATION},
        {RW | None, RW | None, NO_ERROR},
    };
    for (const Case& c : cases) {
        // Inside one process, as it always was.
        HFILE first = 0;
        uint16_t action = 0;
        // The in-process handle is closed before the fork, so it cannot affect the cross-process
        // half of the case.
        ASSERT_EQ(DosOpen("DATA.TXT", &first, &action, 0, FILE_NORMAL, kExisting, c.other), NO_ERROR);
        EXPECT_EQ(OpenHere("DATA.TXT", kExisting, c.here), c.expected)
            << "inside one process: " << std::hex << c.other << " then " << c.here;
        DosClose(first);
        // The same pair across two.
        OtherProcess other("DATA.TXT", kExisting, c.other);
        ASSERT_EQ(other.Result(), NO_ERROR);
        EXPECT_EQ(OpenHere("DATA.TXT", kExisting, c.here), c.expected)
            << "across processes: " << std::hex << c.other << " then " << c.here;
    }
}

TEST_F(HostDrives, AFileAnotherProcessHoldsSharingEverythingMayGo) {
    a.Write("OPEN.TXT", "open");
    a.Write("MOVE.TXT", "move");
    OtherProcess reader("OPEN.TXT", kExisting, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE);
    ASSERT_EQ(reader.Result(), NO_ERROR);
    OtherProcess mover("MOVE.TXT", kExisting, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
    ASSERT_EQ(mover.Result(), NO_ERROR);
    EXPECT_EQ(DosDelete("OPEN.TXT"), NO_ERROR);
    EXPECT_EQ(DosMove("MOVE.TXT", "MOVED.TXT"), NO_ERROR);
    // The child opened MOVE.TXT without truncating and wrote five bytes over four, so the moved
    // file reads "other".
    EXPECT_EQ(a.Read("MOVED.TXT"), "other");
}
