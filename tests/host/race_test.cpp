// A host process that swaps a folder of a drive for a link to outside
// while the program side writes (renameat2 with RENAME_EXCHANGE, as fast
// as it can): no write-side service may reach outside, however the swaps
// fall between its look at the path and its use of it. Each operation is
// tried a bounded number of times.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host/host_testing.h"
#include "tests/host/host_fixture.h"

namespace {

// Caps every loop in TriesUntilEscape. Whether a swap lands between a service's look at a path and
// its use is a matter of timing, so a pass only shows that no escape was seen in this many tries;
// more tries catch rarer windows but slow the test.
constexpr int kTries = 2500;

int Exchange(const std::string& first, const std::string& second) {
    // RENAME_EXCHANGE swaps both names in one step, so at any moment one of the two paths is the
    // folder and the other the link, and neither name is ever missing. The result, -1 on failure,
    // is ignored by the swapper.
    return int(syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE));
}

// Swaps a/D (a folder) and a/L (a link to outside) until stopped.
class Swapper {
public:
    // The lambda captures folder and link by value because the caller passes temporaries built by
    // the / operator, and those die before the thread stops. stop_ is already false when the
    // thread starts, since members are initialised before the constructor body runs.
    Swapper(const std::string& folder, const std::string& link) {
        thread_ = std::thread([this, folder, link] {
            while (!stop_.load(std::memory_order_relaxed)) Exchange(folder, link);
        });
    }
    // stop_ is set before the join, or the join would never return; a std::thread destroyed while
    // still joinable calls std::terminate. After the join, D and L may be in either place,
    // depending on whether the number of swaps was odd or even.
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

private:
    // Atomic because the test thread writes it while the swapper thread reads it. Relaxed order is
    // enough, since only the eventual stop matters and no other data passes through it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Writes a file in the folder behind fd (the real D, wherever it is now).
void WriteIn(int fd, const char* name, const std::string& text) {
    // openat relative to fd reaches the real folder whatever name it has at that moment, so
    // preparation never lands outside. O_NOFOLLOW refuses a link as the last component. If the
    // open fails, the file stays as it was, and the try's escape check still runs.
    int file = openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) return;
    if (write(file, text.data(), text.size()) != ssize_t(text.size())) ADD_FAILURE() << "cannot prepare " << name;
    close(file);
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat status;
    // A failed stat, for example a missing file, gives false, so a file that is absent never
    // counts as read-only. Only the owner's write bit is tested, and stat follows a link at the
    // path.
    return stat(path.c_str(), &status) == 0 && !(status.st_mode & S_IWUSR);
}

}  // namespace

// The parameter: resolved by the walk that stands in for openat2.
class SwappedFolder : public HostDrives, public ::testing::WithParamInterface<bool> {
protected:
    // The folder L points to; every escape check looks only here, never through a's names.
    pty::TempFolder outside;

    void SetUp() override {
        HostDrives::SetUp();
        // true selects the walk; the instance names at the end of the suite map true to "Walk" and
        // false to "Openat2".
        HostResolveByWalk(GetParam());
        a.MakeFolder("D");
        // L is an absolute link, so whenever a swap has put it under the name D, a path "D\X"
        // resolved without care lands in outside.
        ASSERT_EQ(symlink(outside.Path().c_str(), (a / "L").c_str()), 0);
        // Opened before any swapper exists, so this descriptor holds the real folder D for the
        // whole test, wherever the swaps move its name.
        inside = open((a / "D").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(inside, 0);
    }

    void TearDown() override {
        close(inside);
        // Resets to the default resolution so tests that run later in the same process do not
        // inherit the walk.
        HostResolveByWalk(false);
        HostDrives::TearDown();
    }

    int inside = -1;  // the real folder D, wherever the swaps put it

    // Runs step up to kTries times while the swapper runs; stops at the first
    // change outside that escaped() sees, and reports the number of tries it
    // took (0: none escaped). Step says whether the service succeeded: some
    // tries must (those that found the real folder), or the test proves
    // nothing.
    int TriesUntilEscape(const std::function<void()>& prepare, const std::function<APIRET()>& step,
                         const std::function<bool()>& escaped) {
        // escape stays 0 unless escaped() fires, and then holds the number of that try; for
        // example, a first escape on try 37 makes the function return 37.
        int succeeded = 0, escape = 0;
        {
            // The inner scope destroys the swapper, stopping and joining its thread, before the
            // checks below and before TearDown touch a's folders.
            Swapper swapper(a / "D", a / "L");
            for (int attempt = 1; attempt <= kTries && escape == 0; ++attempt) {
                prepare();
                // A failing step counts neither way; failures are expected when the step meets the
                // link and the service refuses it.
                if (step() == NO_ERROR) ++succeeded;
                if (escaped()) escape = attempt;
            }
        }
        // If every step failed, the absence of an escape would prove nothing, so at least one
        // success is required.
        EXPECT_GT(succeeded, 0);
        return escape;
    }
};

TEST_P(SwappedFolder, CreatingAndWritingStayInside) {
    int escape = TriesUntilEscape(
        [] {},
        [] {
            HFILE handle = 0;
            uint16_t action = 0;
            APIRET status = DosOpen("D\\NEW.TXT", &handle, &action, 0, FILE_NORMAL,
                                    OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE);
            // On an open failure its status is returned as the try's result; otherwise success is
            // judged by DosClose alone, and the write's status is not checked.
            if (status != NO_ERROR) return status;
            uint16_t written = 0;
            DosWrite(handle, "data", 4, &written);
            return DosClose(handle);
        },
        [&] { return outside.Exists("NEW.TXT"); });
    EXPECT_EQ(escape, 0) << "a file was created outside after " << escape << " tries";
}

TEST_P(SwappedFolder, ReplacingAndOpeningForWritingStayInside) {
    // Both files have the same name but different texts, so an escape shows up as a change to the
    // outside text rather than as a file appearing.
    outside.Write("OLD.TXT", "outside");
    a.Write("D/OLD.TXT", "inside");
    int escape = TriesUntilEscape(
        [] {},
        [] {
            HFILE handle = 0;
            uint16_t action = 0;
            APIRET last = NO_ERROR;
            // Tries a truncating open and then a plain one. last keeps only the second open's
            // status, so a try counts as succeeded only if that second open worked.
            for (uint16_t flag : {OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACTION_OPEN_IF_EXISTS}) {
                last = DosOpen("D\\OLD.TXT", &handle, &action, 0, FILE_NORMAL, flag,
                               OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
                if (last != NO_ERROR) continue;
                uint16_t written = 0;
                DosWrite(handle, "written", 7, &written);
                DosClose(handle);
            }
            return last;
        },
        [&] { return outside.Read("OLD.TXT") != "outside"; });
    EXPECT_EQ(escape, 0) << "a file outside was changed after " << escape << " tries";
}

TEST_P(SwappedFolder, DeletingStaysInside) {
    outside.Write("GONE.TXT", "outside");
    // Each try first recreates GONE.TXT in the real D through the descriptor, so a delete always
    // has something to remove inside; an escape shows as the outside copy vanishing.
    int escape = TriesUntilEscape([&] { WriteIn(inside, "GONE.TXT", "inside"); },
                                  [] { return DosDelete("D\\GONE.TXT"); }, [&] { return !outside.Exists("GONE.TXT"); });
    EXPECT_EQ(escape, 0) << "a file outside was deleted after " << escape << " tries";
}

TEST_P(SwappedFolder, RenamingOutOfTheFolderStaysInside) {
    outside.Write("FROM.TXT", "outside");
    int escape = TriesUntilEscape(
        [&] {
            WriteIn(inside, "FROM.TXT", "inside");
            // INTO.TXT is removed by its path under a, which the swaps never touch, so the next
            // move is not blocked by the result of the previous one.
            unlink((a / "INTO.TXT").c_str());
        },
        [] { return DosMove("D\\FROM.TXT", "INTO.TXT"); }, [&] { return !outside.Exists("FROM.TXT"); });
    EXPECT_EQ(escape, 0) << "a file outside was moved after " << escape << " tries";
}

TEST_P(SwappedFolder, RenamingIntoTheFolderStaysInside) {
    int escape = TriesUntilEscape(
        [&] {
            // The reverse of the previous test: the file moved in by the last try is cleared from
            // the real D, and a fresh source is written under a. Removing a missing file just
            // fails.
            unlinkat(inside, "BACK.TXT", 0);
            a.Write("BACK.TXT", "inside");
        },
        [] { return DosMove("BACK.TXT", "D\\BACK.TXT"); }, [&] { return outside.Exists("BACK.TXT"); });
    EXPECT_EQ(escape, 0) << "a file was moved outside after " << escape << " tries";
}

TEST_P(SwappedFolder, MakingAFolderStaysInside) {
    // Removes MADE from the real D so each DosMkDir has to create it again. When MADE is absent,
    // unlinkat fails and nothing happens.
    int escape = TriesUntilEscape([&] { unlinkat(inside, "MADE", AT_REMOVEDIR); }, [] { return DosMkDir("D\\MADE"); },
                                  [&] { return outside.Exists("MADE"); });
    EXPECT_EQ(escape, 0) << "a folder was made outside after " << escape << " tries";
}

TEST_P(SwappedFolder, RemovingAFolderStaysInside) {
    outside.MakeFolder("KEEP");
    // mkdirat puts KEEP back in the real D before every try; it fails with EEXIST when KEEP is
    // still there, which leaves things as needed.
    int escape = TriesUntilEscape([&] { mkdirat(inside, "KEEP", 0777); }, [] { return DosRmDir("D\\KEEP"); },
                                  [&] { return !outside.Exists("KEEP"); });
    EXPECT_EQ(escape, 0) << "a folder outside was removed after " << escape << " tries";
}

TEST_P(SwappedFolder, SettingAttributesStaysInside) {
    outside.Write("MODE.TXT", "outside");
    int escape = TriesUntilEscape(
        [&] {
            WriteIn(inside, "MODE.TXT", "inside");
            // Resets the mode to 0644 so every try starts from a writable file; an escape shows as
            // the outside copy losing its owner write bit.
            fchmodat(inside, "MODE.TXT", 0644, 0);
        },
        [] { return DosSetFileMode("D\\MODE.TXT", FILE_READONLY); },
        [&] { return IsReadOnlyFile(outside / "MODE.TXT"); });
    EXPECT_EQ(escape, 0) << "a file outside was made read-only after " << escape << " tries";
}

// Runs every SwappedFolder test once with each resolution; the name lambda turns the bool into a
// readable instance name.
INSTANTIATE_TEST_SUITE_P(Resolution, SwappedFolder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

// The rule both resolutions follow for writing: a link on the way, or the
// file itself, is followed only when it is relative and stays inside the
// drive's own folder; reading follows any link.
class LinksForWriting : public HostDrives, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HostDrives::SetUp();
        HostResolveByWalk(GetParam());
    }
    void TearDown() override {
        HostResolveByWalk(false);
        HostDrives::TearDown();
    }
};

TEST_P(LinksForWriting, AreFollowedOnlyWhenRelativeAndInsideTheDrivesFolder) {
    pty::TempFolder outside;
    outside.Write("KEEP.TXT", "outside");
    a.MakeFolder("sub");
    a.MakeFolder("other");
    a.Write("sub/T.TXT", "inside");
    auto link = [&](const std::string& target, const char* name) {
        // An ASSERT inside a lambda only returns from the lambda, so a failed symlink is reported
        // but the test goes on.
        ASSERT_EQ(symlink(target.c_str(), (a / name).c_str()), 0) << name;
    };
    link("sub", "IN");                                  // a folder, relative, inside
    link("sub/T.TXT", "REL.TXT");                       // a file, relative, inside
    link(a / "sub/T.TXT", "ABS.TXT");                   // absolute, though inside
    // Takes the last path component of outside and prefixes "../"; for an outside of /tmp/x1 this
    // gives "../x1". It reaches outside only when outside and a's folder share a parent.
    link("../" + outside.Path().substr(outside.Path().rfind('/') + 1), "UP");  // relative, out
    // The link sits in sub, so "../other" resolves from sub to a's own folder other and never
    // leaves it.
    link("../other", "sub/BACK");                       // ".." that stays inside
    // The link points at itself, so every resolution through it loops; the case table expects
    // ERROR_PATH_NOT_FOUND.
    link("LOOP", "LOOP");
    link("/dev/null", "NUL.DEV");
    // An absolute link into b's folder: inside a's drive it is refused for writing even though the
    // same folder is writable through its own letter.
    link(b.Path(), "TOB");

    auto write = [](const char* name, uint16_t flags) {
        HFILE handle = 0;
        uint16_t action = 0;
        APIRET status = DosOpen(name, &handle, &action, 0, FILE_NORMAL, flags,
                                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE);
        if (status != NO_ERROR) return status;
        uint16_t written = 0;
        DosWrite(handle, "new", 3, &written);
        return DosClose(handle);
    };
    // kReplace creates or truncates, while kExisting opens without truncating; that difference is
    // why the relative file link ends up holding "newide" rather than "new".
    constexpr uint16_t kReplace = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
    constexpr uint16_t kExisting = OPEN_ACTION_OPEN_IF_EXISTS;
    struct Case {
        const char* what;
        std::function<APIRET()> call;
        APIRET expected;
    } cases[] = {
        {"create through a relative folder link", [&] { return write("IN\\NEW.TXT", kReplace); }, NO_ERROR},
        {"a folder through it", [&] { return DosMkDir("IN\\MADE"); }, NO_ERROR},
        {"write through a relative file link", [&] { return write("REL.TXT", kExisting); }, NO_ERROR},
        {"attributes through it", [&] { return DosSetFileMode("REL.TXT", FILE_HIDDEN); }, NO_ERROR},
        {"write through an absolute link", [&] { return write("ABS.TXT", kExisting); }, ERROR_ACCESS_DENIED},
        {"create through a relative link out", [&] { return write("UP\\NEW.TXT", kReplace); }, ERROR_ACCESS_DENIED},
        {"replace through it", [&] { return write("UP\\KEEP.TXT", kReplace); }, ERROR_ACCESS_DENIED},
        {"delete through it", [&] { return DosDelete("UP\\KEEP.TXT"); }, ERROR_ACCESS_DENIED},
        {"create where .. stays inside", [&] { return write("SUB\\BACK\\NEW.TXT", kReplace); }, NO_ERROR},
        {"create through a loop", [&] { return write("LOOP\\NEW.TXT", kReplace); }, ERROR_PATH_NOT_FOUND},
        {"a device through a link", [&] { return write("NUL.DEV", kReplace); }, NO_ERROR},
        {"create in another drive's folder", [&] { return write("TOB\\NEW.TXT", kReplace); }, ERROR_ACCESS_DENIED},
        {"the same through its letter", [&] { return write("B:NEW.TXT", kReplace); }, NO_ERROR},
    };
    // The cases run in table order, and later checks depend on it. TOB\NEW.TXT can be opened for
    // reading at the end only because the B: case created the file, and T.TXT is written once,
    // since the absolute-link write is refused.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(a.Read("sub/NEW.TXT"), "new");
    EXPECT_TRUE(a.Exists("sub/MADE"));
    // Three bytes, "new", written without truncation over the six bytes "inside", leave "new"
    // followed by "ide".
    EXPECT_EQ(a.Read("sub/T.TXT"), "newide");  // written over, not cut
    // This requires that "SUB" in the path reached the folder named "sub".
    EXPECT_EQ(a.Read("other/NEW.TXT"), "new");
    EXPECT_EQ(outside.Read("KEEP.TXT"), "outside");
    EXPECT_FALSE(outside.Exists("NEW.TXT"));
    // Only the B: case can have written this file, since the TOB case was refused.
    EXPECT_EQ(b.Read("NEW.TXT"), "new");

    HFILE handle = 0;
    // Reading follows any link: the three paths refused for writing must open for reading.
    // UP\KEEP.TXT does so only if UP reaches outside.
    for (const char* name : {"ABS.TXT", "UP\\KEEP.TXT", "TOB\\NEW.TXT"}) {
        ASSERT_EQ(OpenExisting(name, &handle), NO_ERROR) << "reading " << name;
        DosClose(handle);
    }
}

// Same two instances as SwappedFolder, so both resolutions must keep the same rule.
INSTANTIATE_TEST_SUITE_P(Resolution, LinksForWriting, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });
