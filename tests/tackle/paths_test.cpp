// Path completion against real folders: drive C: with WORK as its current
// directory, or its root.
#include <cstring>
#include <string>

#include "tackle/tackle.h"
#include "tests/tackle/fixture.h"

namespace {

// Result of one UTLEVALPATH call; path stays empty whenever status is not 0, so failing cases
// expect "".
struct Evaluated {
    uint16_t status;
    std::string path;
};

// Calls UTLEVALPATH with a 300-byte buffer whose size word goes both ways: capacity going in,
// written length coming out. On success it also checks that this length equals the text's length
// without the terminating zero.
Evaluated Evaluate(const char* path) {
    char buffer[300];
    uint16_t size = sizeof buffer;
    uint16_t status = UTLEVALPATH(path, buffer, &size);
    if (status != 0) return {status, ""};
    EXPECT_EQ(size, std::strlen(buffer)) << path << ": the size word holds the length without the zero byte";
    return {status, buffer};
}

// One expected evaluation; result is compared with the returned path, which is "" for any non-zero
// status, and why is printed with a failure.
struct EvalCase {
    const char* path;
    uint16_t status;
    const char* result;
    const char* why;
};

// Uses EXPECT rather than ASSERT, so every case runs and each mismatch is reported on its own.
void CheckAll(const EvalCase* begin, const EvalCase* end) {
    for (const EvalCase* c = begin; c != end; ++c) {
        Evaluated e = Evaluate(c->path);
        EXPECT_EQ(e.status, c->status) << c->path << ": " << c->why;
        EXPECT_EQ(e.path, c->result) << c->path << ": " << c->why;
    }
}

}  // namespace

using EvalPath = DriveC;

// The fixture makes C/WORK the working directory, so relative paths complete under C:\WORK.
TEST_F(EvalPath, CompletesAndResolvesBelowWork) {
    const EvalCase cases[] = {
        {"", 0, "C:\\WORK", "empty path: the current directory"},
        {"A.TXT", 0, "C:\\WORK\\A.TXT", "relative name"},
        {"..\\A.TXT", 0, "C:\\A.TXT", "one level up"},
        {"..\\..\\A.TXT", 3, "", "above the root"},
        {".\\A.TXT", 0, "C:\\WORK\\A.TXT", "dot component skipped"},
        {".", 0, "C:\\WORK", "lone dot drops the backslash"},
        {"..", 0, "C:\\", "up to the root keeps one backslash"},
        {"SUB\\..\\..", 0, "C:\\", "down and up twice"},
        {"\\X\\Y\\..\\Z", 0, "C:\\X\\Z", "names need not exist"},
        {"\\X\\..", 0, "C:\\", "back to the root"},
        {"\\..", 3, "", "above the root from the root"},
        {"\\X\\.", 0, "C:\\X", "trailing dot"},
        {"\\X\\", 0, "C:\\X\\", "trailing backslash kept"},
        {"\\X\\\\Y", 0, "C:\\X\\\\Y", "repeated backslashes copied"},
        {"\\.PROFILE", 0, "C:\\.PROFILE", "dot name is a name"},
        {"\\...", 0, "C:\\...", "three dots are a name"},
        {"c:\\x", 0, "c:\\x", "lower-case drive prefix kept"},
        {"c:A.TXT", 0, "c:\\WORK\\A.TXT", "relative path on a named drive"},
        {"Q:\\X", 0, "Q:\\X", "an absolute path on a missing drive is not checked"},
        {"1:X", 0, "C:\\WORK\\1:X", "a digit before the colon is no drive prefix"},
        {"a:", 0, "a:\\", "drive A: at its root"},
    };
    CheckAll(std::begin(cases), std::end(cases));
    // Unlike the absolute "Q:\X" above, a relative path needs the drive's current directory, so
    // the missing drive Q: gives a non-zero status; only the failure is checked.
    EXPECT_NE(Evaluate("Q:X").status, 0) << "a relative path on a missing drive fails";
}

TEST_F(EvalPath, CompletesAtTheRoot) {
    // The drive root becomes the working directory, so completion must not add a second backslash
    // after "C:\".
    EnterFolder("C");
    const EvalCase cases[] = {
        {"", 0, "C:\\", "empty path at the root"},
        {"A.TXT", 0, "C:\\A.TXT", "no double backslash after the root"},
        {"..\\A.TXT", 3, "", "above the root"},
        {".", 0, "C:\\", "dot at the root"},
    };
    CheckAll(std::begin(cases), std::end(cases));
}

TEST_F(EvalPath, SizeQueryThenExactBuffer) {
    const std::string expected = "C:\\WORK\\SUB\\F.TXT";
    uint16_t size = 0;
    // A null buffer with size 0 asks only for the needed size: status 111, and size becomes 18 for
    // the 17-character result plus its zero byte. F.TXT need not exist.
    ASSERT_EQ(UTLEVALPATH("SUB\\F.TXT", nullptr, &size), 111);
    EXPECT_EQ(size, expected.size() + 1) << "the needed size counts the zero byte";

    std::string buffer(size, '#');
    // 17 bytes is one short: still 111, size is reset to the needed 18, and the '#' filling shows
    // nothing was written.
    uint16_t tooSmall = uint16_t(size - 1);
    EXPECT_EQ(UTLEVALPATH("SUB\\F.TXT", buffer.data(), &tooSmall), 111);
    EXPECT_EQ(tooSmall, size);
    EXPECT_EQ(buffer, std::string(size, '#')) << "the buffer is not touched on overflow";

    // With exactly 18 bytes the call succeeds and size then holds 17, the length without the zero
    // byte.
    ASSERT_EQ(UTLEVALPATH("SUB\\F.TXT", buffer.data(), &size), 0);
    EXPECT_EQ(size, expected.size());
    EXPECT_STREQ(buffer.c_str(), expected.c_str());
}

using ParsePath = DriveC;

// Judged from these cases, flags combine as bits: 4 for a drive prefix, 2 for a directory part, 1
// for a file name. directoryOffset is 2, just after "C:"; fileOffset indexes the file name in the
// result, e.g. 8 in "C:\WORK\NEW.TXT", and is 0 when there is none. Unlike UTLEVALPATH, the drive
// letter comes back upper-case.
TEST_F(ParsePath, FlagsAndOffsets) {
    struct Case {
        const char* path;
        uint16_t flags;
        const char* result;
        uint16_t fileOffset;
        const char* why;
    } cases[] = {
        {"SUB", 2, "C:\\WORK\\SUB", 0, "existing directory"},
        {"NEW.TXT", 1, "C:\\WORK\\NEW.TXT", 8, "new file name"},
        {"A.TXT", 1, "C:\\WORK\\A.TXT", 8, "existing file"},
        {"a.txt", 1, "C:\\WORK\\a.txt", 8, "names are matched without regard to case, kept as typed"},
        {"SUB\\NEW", 3, "C:\\WORK\\SUB\\NEW", 12, "directory part and new name"},
        {"\\TOP.TXT", 3, "C:\\TOP.TXT", 3, "absolute file"},
        {"\\", 2, "C:\\", 0, "root"},
        {"c:SUB\\NEW", 7, "C:\\WORK\\SUB\\NEW", 12, "drive prefix, written upper-case"},
        {"C:", 4, "C:\\WORK", 0, "drive alone: its current directory"},
        {"", 0, "C:\\WORK", 0, "empty path"},
        {"..\\TOP.TXT", 3, "C:\\TOP.TXT", 3, "directory part with .."},
    };
    for (const auto& c : cases) {
        char buffer[100];
        uint16_t size = sizeof buffer;
        // Every field starts at 0xFFFF so a field left unwritten shows up as a mismatch.
        PathInfo info{0xFFFF, 0xFFFF, 0xFFFF};
        ASSERT_EQ(UTLPARSEPATH(c.path, buffer, uint16_t(std::strlen(c.path)), &size, &info), 0) << c.path;
        EXPECT_EQ(info.flags, c.flags) << c.path << ": " << c.why;
        EXPECT_EQ(info.directoryOffset, 2) << c.path;
        EXPECT_EQ(info.fileOffset, c.fileOffset) << c.path << ": " << c.why;
        EXPECT_STREQ(buffer, c.result) << c.why;
    }
}

TEST_F(ParsePath, ErrorsAndPathLength) {
    struct Case {
        const char* path;
        uint16_t status;
        const char* why;
    } cases[] = {
        {"Q:X", 15, "no drive Q"},
        {"1:X", 15, "not a letter before the colon"},
        {"\\NODIR\\F", 3, "directory part missing"},
        {"A.TXT\\F", 3, "directory part is a file"},
        {"SUB\\NODIR\\F", 3, "a deeper directory missing"},
    };
    for (const auto& c : cases) {
        // The sentinel text shows that a failing parse writes nothing to the buffer.
        char buffer[100] = "untouched";
        uint16_t size = sizeof buffer;
        PathInfo info{0xFFFF, 0xFFFF, 0xFFFF};
        EXPECT_EQ(UTLPARSEPATH(c.path, buffer, uint16_t(std::strlen(c.path)), &size, &info), c.status)
            << c.path << ": " << c.why;
        // On error both offsets are reset to 0; flags are not checked here.
        EXPECT_EQ(info.directoryOffset, 0) << c.path;
        EXPECT_EQ(info.fileOffset, 0) << c.path;
        EXPECT_STREQ(buffer, "untouched") << c.path;
    }

    // Only pathLength characters count: the text need not end there.
    char buffer[100];
    uint16_t size = sizeof buffer;
    PathInfo info{};
    // With pathLength 3 only "SUB" is parsed, so the missing NODIR is never reached and the call
    // succeeds with flags 2.
    ASSERT_EQ(UTLPARSEPATH("SUB\\NODIR", buffer, 3, &size, &info), 0);
    EXPECT_STREQ(buffer, "C:\\WORK\\SUB");
    EXPECT_EQ(info.flags, 2);

    // The evaluation's overflow reaches the caller with the needed size.
    size = 5;
    // Size 5 is too small: status 111, and size becomes 16, the 15 characters of "C:\WORK\NEW.TXT"
    // plus the zero byte; the offsets are zeroed as on any error.
    EXPECT_EQ(UTLPARSEPATH("NEW.TXT", buffer, 7, &size, &info), 111);
    EXPECT_EQ(size, sizeof "C:\\WORK\\NEW.TXT");
    EXPECT_EQ(info.directoryOffset, 0);
    EXPECT_EQ(info.fileOffset, 0);
}
