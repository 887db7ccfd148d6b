// DIR, TYPE, ERA/DEL, REN, COPY and SAVE against real temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/commands_support.h"

using namespace commands_e2e;
using pty::TempFolder;

namespace {

// One case for RunCases: the command line run with /C, an optional setUp that fills the fresh
// folder before the run, the texts expected on screen, and an optional check of the folder after
// the emulator has exited. A null setUp or check is skipped.
struct FolderCase {
    const char* command;
    std::function<void(const TempFolder&)> setUp;
    std::vector<std::string> shown;     // texts the screen must show, in order
    std::vector<std::string> notShown;  // texts it must not show
    std::function<void(const TempFolder&)> check;  // the folder afterwards
};

// Runs every case in a folder of its own, so files made or deleted by one case never reach the
// next. RunOnce also fails the case unless the emulator exits with result code 1.
void RunCases(const std::vector<FolderCase>& cases) {
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.command);
        TempFolder folder;
        if (c.setUp) c.setUp(folder);
        std::string screen = RunOnce(folder, c.command);
        // The search position moves past each text that is found, so the shown texts must appear
        // in the given order. For example, {"SYS0005", "2 Datei(en) gel\x94scht"} needs the error
        // before the count. A missing text leaves the position where it was, so the texts after it
        // are still searched from that point.
        size_t at = 0;
        for (const std::string& text : c.shown) {
            size_t found = screen.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << text << "\n" << screen;
            if (found != std::string::npos) at = found + text.size();
        }
        // Forbidden texts are searched in the whole screen, with no regard to order or position.
        for (const std::string& text : c.notShown)
            EXPECT_EQ(screen.find(text), std::string::npos) << "unexpected: " << text << "\n" << screen;
        // The emulator has already exited here, so the check sees the folder's final state.
        if (c.check) c.check(folder);
    }
}

// Three .TXT files with different contents, so that a moved or copied file can be traced by its
// data. KEEP.DOC is the one file a *.TXT pattern must leave alone.
void ThreeTextFiles(const TempFolder& f) {
    f.Write("A.TXT", "aaa");
    f.Write("B.TXT", "bbb");
    f.Write("C.TXT", "ccc");
    f.Write("KEEP.DOC", "doc");
}

// A file that opens but cannot be read: the emulator's own memory at
// address 0, which is never mapped, so the first read fails with EIO.
void UnreadableFile(const TempFolder& f) { ASSERT_EQ(symlink("/proc/self/mem", (f / "MEM.DAT").c_str()), 0); }

}  // namespace

// Dates show as day.month.two-digit-year with the day not padded, so 1992-03-05 13:05 becomes "
// 5.03.92  13:05". Sizes are right-aligned in a column.
TEST(DirCommand, ListsEntriesInTheCountrysDateOrder) {
    RunCases({
        {"DIR",
         [](const TempFolder& f) {
             f.Write("FOO.COM", std::string(1234, 'x'));
             // The time is set after the write because writing the file would change its date
             // again. The count "2 Datei(en)" covers FOO.COM and B.TXT.
             SetWriteTime(f / "FOO.COM", 1992, 3, 5, 13, 5);
             f.Write("B.TXT", "");
             SetWriteTime(f / "B.TXT", 2000, 1, 1, 9, 30);
         },
         {"FOO      COM     1234   5.03.92  13:05\r\n", "2 Datei(en)"},
         {},
         nullptr},
        {"DIR B.TXT",
         [](const TempFolder& f) {
             f.Write("B.TXT", "");
             SetWriteTime(f / "B.TXT", 2000, 1, 1, 9, 30);
         },
         {"\r\nB        TXT        0   1.01.00   9:30\r\n1 Datei(en)"},
         {},
         nullptr},
        {"DIR SUB",
         [](const TempFolder& f) {
             f.MakeFolder("SUB");
             f.Write("SUB/X.TXT", "x");
             // The folder dates are set last because creating X.TXT changes SUB's date and
             // creating SUB changes the parent's date. "." then shows SUB's own date and ".."
             // shows the drive folder's date, and the count of 3 includes both of them.
             SetWriteTime(f / "SUB", 2001, 11, 12, 0, 7);
             SetWriteTime(f.Path(), 1999, 2, 3, 23, 59);
         },
         {"\r\n.            <DIR>     12.11.01   0:07\r\n..           <DIR>      3.02.99  23:59\r\n",
          "X        TXT        1", "3 Datei(en)"},
         {},
         nullptr},
        {"DIR HUGE.DAT",
         [](const TempFolder& f) {
             f.Write("HUGE.DAT", "");
             // Truncating to 1,000,000,000 bytes gives a ten-digit size without writing the data.
             ASSERT_EQ(truncate((f / "HUGE.DAT").c_str(), 1000000000), 0);
         },
         {"HUGE     DAT1000000000  "},  // a tenth digit widens the column
         {},
         nullptr},
        {"DIR *.XYZ", [](const TempFolder& f) { f.Write("A.TXT", ""); }, {"SYS0002"}, {"Datei(en)"}, nullptr},
        {"DIR A.TXT B.TXT", nullptr, {"SYS1003"}, {"Datei(en)"}, nullptr},
    });
}

// \x1A ends the text, so "DEF" after it must not appear. Wildcards, a bare drive and an unreadable
// file each give an SYS error rather than output.
TEST(TypeCommand, StopsAtCtrlZShowsLinuxLinesAndReportsMissingFiles) {
    RunCases({
        {"TYPE ABC.TXT", [](const TempFolder& f) { f.Write("ABC.TXT", "ABC\x1A" "DEF"); }, {"ABC"}, {"DEF"},
         nullptr},
        {"type sub\\l.txt",
         [](const TempFolder& f) {
             f.MakeFolder("SUB");
             // The text already has CR LF line ends, so it is shown byte for byte and no error
             // appears.
             f.Write("SUB/L.TXT", "line one\r\nline two\r\n");
         },
         {"line one\r\nline two\r\n"},
         {"SYS"},
         nullptr},
        // A Linux text file's lone LF ends a line as CR LF does; a CR LF
        // split between two reads of the file stays one line end.
        {"TYPE LF.TXT", [](const TempFolder& f) { f.Write("LF.TXT", "first\nsecond\r\nthird\n\nend"); },
         {"first\r\nsecond\r\nthird\r\n\r\nend"},
         {"\r\r"},
         nullptr},
        {"TYPE SPLIT.TXT", [](const TempFolder& f) { f.Write("SPLIT.TXT", std::string(65534, 'x') + "\r\nlast\n"); },
         {"x\r\nlast\r\n"},
         {"\r\r"},
         nullptr},
        {"TYPE NONE.TXT", nullptr, {"SYS0002"}, {}, nullptr},
        {"TYPE", nullptr, {"SYS1003"}, {"SYS0005"}, nullptr},
        {"TYPE A:", nullptr, {"SYS1003"}, {"SYS0005"}, nullptr},
        {"TYPE *.TXT", [](const TempFolder& f) { f.Write("A.TXT", "wild"); }, {"SYS"}, {"wild"}, nullptr},
        {"TYPE MEM.DAT", UnreadableFile, {"SYS"}, {}, nullptr},
    });
}

TEST(EraCommand, DeletesMatchesAndKeepsWhatItCannotDelete) {
    RunCases({
        {"ERA *.TXT", ThreeTextFiles, {"3 Datei(en) gel\x94scht"}, {"(J/N)"},
         [](const TempFolder& f) {
             EXPECT_FALSE(f.Exists("A.TXT"));
             EXPECT_FALSE(f.Exists("C.TXT"));
             EXPECT_TRUE(f.Exists("KEEP.DOC"));
         }},
        {"DEL ?.TXT", ThreeTextFiles, {"3 Datei(en) gel\x94scht"}, {}, nullptr},
        {"ERA ????????.???", ThreeTextFiles, {"4 Datei(en) gel\x94scht"}, {"(J/N)"},
         [](const TempFolder& f) { EXPECT_FALSE(f.Exists("KEEP.DOC")); }},
        {"ERA *.TXT",
         [](const TempFolder& f) {
             ThreeTextFiles(f);
             // The read-only B.TXT is reported with SYS0005 and left in place. Deletion goes on
             // with the other files, so the count is 2.
             MakeReadOnly(f / "B.TXT");
         },
         {"SYS0005", "2 Datei(en) gel\x94scht"},
         {},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("B.TXT"), "bbb") << "the read-only file stays";
             EXPECT_FALSE(f.Exists("A.TXT"));
             EXPECT_FALSE(f.Exists("C.TXT"));
         }},
        {"ERA NONE.TXT", ThreeTextFiles, {"SYS0002"}, {"gel\x94scht"}, nullptr},
        {"ERA", nullptr, {"SYS1003"}, {}, nullptr},
        {"ERA A.TXT B.TXT", ThreeTextFiles, {"SYS1003"}, {},
         [](const TempFolder& f) { EXPECT_TRUE(f.Exists("A.TXT")); }},
    });
}

TEST(EraCommand, AsksBeforeDeletingEveryFile) {
    TempFolder folder;
    ThreeTextFiles(folder);
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    // Every file of the folder: the question names the completed path; an
    // answer other than J or N repeats it; N deletes nothing.
    session.TypeLine("ERA *.*");
    // The question shows the pattern completed with the drive and folder, here "A:\*.*". Waiting
    // for it makes sure the answer typed next is read as the answer.
    ASSERT_TRUE(session.WaitFor("A:\\*.*")) << session.Output();
    session.TypeLine("X");
    ASSERT_TRUE(session.WaitFor("A:\\*.*")) << "asked again\n" << session.Output();
    // Command waits for the prompt, so the whole run of the command is in answered.
    std::string answered = Command(session, "N");
    EXPECT_EQ(answered.find("gel\x94scht"), std::string::npos) << answered;
    EXPECT_TRUE(folder.Exists("A.TXT"));

    folder.MakeFolder("SUB");
    folder.Write("SUB/X.TXT", "x");
    // A lone "*" also counts as every file and asks as well. The lower-case "n" is taken like "N".
    session.TypeLine("DEL *");
    ASSERT_TRUE(session.WaitFor("A:\\*")) << session.Output();
    Command(session, "n");
    EXPECT_TRUE(folder.Exists("A.TXT"));

    // A folder name given alone stands for every file in it, so the question names A:\SUB\*.*. The
    // answer "j" deletes only SUB's one file and leaves A.TXT above it.
    session.TypeLine("DEL SUB");
    ASSERT_TRUE(session.WaitFor("A:\\SUB\\*.*")) << session.Output();
    EXPECT_NE(Command(session, "j").find("1 Datei(en) gel\x94scht"), std::string::npos);
    EXPECT_FALSE(folder.Exists("SUB/X.TXT"));
    EXPECT_TRUE(folder.Exists("A.TXT"));
}

// The target pattern takes its "*" parts from each source name, so A.TXT becomes A.BAK. No target
// is ever overwritten.
TEST(RenCommand, RenamesByPatternAndNeverOverwrites) {
    RunCases({
        {"REN *.TXT *.BAK", ThreeTextFiles, {}, {"SYS"},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("A.BAK"), "aaa");
             EXPECT_EQ(f.Read("C.BAK"), "ccc");
             EXPECT_FALSE(f.Exists("B.TXT"));
             EXPECT_TRUE(f.Exists("KEEP.DOC"));
         }},
        {"REN A.TXT B.TXT", ThreeTextFiles, {"SYS"}, {},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("A.TXT"), "aaa");
             EXPECT_EQ(f.Read("B.TXT"), "bbb") << "the existing target keeps its data";
         }},
        {"REN A.TXT SUB",
         [](const TempFolder& f) {
             ThreeTextFiles(f);
             f.MakeFolder("SUB");
         },
         {},
         {"SYS"},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("SUB/A.TXT"), "aaa") << "moved into the folder";
             EXPECT_FALSE(f.Exists("A.TXT"));
         }},
        {"REN SUB\\A.TXT X?Z.*",
         [](const TempFolder& f) {
             f.MakeFolder("SUB");
             f.Write("SUB/A.TXT", "a");
         },
         {},
         {"SYS"},
         [](const TempFolder& f) { EXPECT_TRUE(f.Exists("SUB/XZ.TXT")) << "renamed within its own folder"; }},
        {"REN A.TXT", ThreeTextFiles, {"SYS1003"}, {}, nullptr},
        {"REN NONE.TXT X.TXT", ThreeTextFiles, {"SYS0002"}, {}, nullptr},
        {"REN A.TXT A*B.TXT", ThreeTextFiles, {"SYS0208"}, {},
         [](const TempFolder& f) { EXPECT_TRUE(f.Exists("A.TXT")); }},
    });
}

// Names are shown upper-cased with the code page's accented capitals, as
// the host matches them (under a UTF-8 locale the names on disk are UTF-8).
TEST(DirCommand, AccentedLettersAreUpperCasedToo) {
    TempFolder folder;
    folder.Write("m\xC3\xBCll.txt", "");     // müll.txt
    folder.Write("caf\xC3\xA9.\xC3\xA4" "b", "");  // café.äb
    pty::Options options = OptionsFor(folder);
    options.env["LC_ALL"] = "C.UTF-8";
    // The C.UTF-8 locale makes the host read the names on disk as UTF-8. The screen is therefore
    // expected to show UTF-8 too.
    std::string screen = RunOnce(folder, "DIR", options);
    // Padding counts characters, not bytes: MÜLL is four characters (five bytes), so four spaces
    // fill the name to eight and one more separates the extension.
    EXPECT_NE(screen.find("M\xC3\x9CLL     TXT"), std::string::npos) << screen;  // MÜLL
    EXPECT_NE(screen.find("CAF\xC3\x89     \xC3\x84" "B"), std::string::npos) << screen;  // CAFÉ ÄB
}

TEST(CopyCommand, CopiesWithDatesAndLosesNoData) {
    RunCases({
        {"COPY SUB\\*.COM",
         [](const TempFolder& f) {
             f.MakeFolder("SUB");
             // 70000 bytes of \x01 cannot go in one buffer-full, so the copy has to loop. The date
             // set below lets the check compare the copy's date with the source's.
             f.Write("SUB/ONE.COM", std::string(70000, '\x01'));
             f.Write("SUB/TWO.COM", "two");
             f.Write("SUB/NOT.TXT", "not");
             SetWriteTime(f / "SUB/ONE.COM", 1995, 6, 7, 8, 9, 10);
         },
         {"2 Datei(en) kopiert"},
         {"SYS"},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("ONE.COM"), std::string(70000, '\x01')) << "more than one buffer-full";
             EXPECT_EQ(f.Read("TWO.COM"), "two");
             EXPECT_FALSE(f.Exists("NOT.TXT"));
             EXPECT_EQ(WriteTime(f / "ONE.COM"), WriteTime(f / "SUB/ONE.COM")) << "the copy keeps the date";
         }},
        {"COPY *.TXT *.BAK", ThreeTextFiles, {"3 Datei(en) kopiert"}, {},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("B.BAK"), "bbb");
             EXPECT_EQ(f.Read("B.TXT"), "bbb");
         }},
        {"COPY A.TXT A.TXT", ThreeTextFiles, {"SYS", "0 Datei(en) kopiert"}, {},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("A.TXT"), "aaa") << "not truncated"; }},
        {"COPY A.TXT .\\a.txt", ThreeTextFiles, {"SYS", "0 Datei(en) kopiert"}, {},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("A.TXT"), "aaa") << "same file by another spelling"; }},
        {"COPY SUB\\A.TXT",
         [](const TempFolder& f) {
             // With no target given, the copy goes to the current folder of A:, where A.TXT
             // already exists and is replaced.
             f.MakeFolder("SUB");
             f.Write("SUB/A.TXT", "new");
             f.Write("A.TXT", "old");
         },
         {"1 Datei(en) kopiert"},
         {},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("A.TXT"), "new") << "an existing target is replaced"; }},
        {"COPY A.TXT RO.TXT",
         [](const TempFolder& f) {
             ThreeTextFiles(f);
             f.Write("RO.TXT", "keep");
             MakeReadOnly(f / "RO.TXT");
         },
         {"SYS0005", "0 Datei(en) kopiert"},
         {},
         [](const TempFolder& f) {
             EXPECT_EQ(f.Read("RO.TXT"), "keep");
             EXPECT_EQ(f.Read("A.TXT"), "aaa");
         }},
        {"COPY MEM.DAT X.DAT", UnreadableFile, {"SYS", "0 Datei(en) kopiert"}, {},
         [](const TempFolder& f) { EXPECT_FALSE(f.Exists("X.DAT")) << "a failed copy leaves nothing behind"; }},
        {"COPY NONE.TXT X.TXT", nullptr, {"SYS0002"}, {"kopiert"}, nullptr},
        {"COPY", nullptr, {"SYS1003"}, {}, nullptr},
        {"COPY A.TXT B.TXT C.TXT", ThreeTextFiles, {"SYS1003"}, {},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("B.TXT"), "bbb"); }},
        {"COPY A.TXT ABCDEFGHIJ.*", ThreeTextFiles, {"SYS0206"}, {"kopiert"},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("A.TXT"), "aaa"); }},
    });
}

// A copy or SAVE that runs out of room: the old target stays as it was, no
// partial or temporary file is left, nothing is counted, and the host's
// message says why.
TEST(FullDisk, CopyAndSaveKeepTheOldTarget) {
    // A 64 KiB tmpfs: the 20000-byte BIG.DAT fits, but each 100000-byte file on B: cannot.
    SmallDisk disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const TempFolder& a = disk.Folder();
    TempFolder b;
    const std::string old(20000, 'o');
    a.Write("BIG.DAT", old);
    a.Write("OLD.COM", "old program");
    SetWriteTime(a / "BIG.DAT", 1990, 1, 2, 3, 4);
    // The date is read back after it is set, so the comparison below uses the value exactly as the
    // file system stores it.
    time_t oldTime = WriteTime(a / "BIG.DAT");
    b.Write("BIG.DAT", std::string(100000, 'n'));
    b.Write("NEW.DAT", std::string(100000, 'x'));
    // Sorted names of everything on drive A:, to prove that a failed run leaves no extra file, not
    // even a temporary one.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(a.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();

    pty::Options options = OptionsFor(a);
    options.env["CPM_DRIVE_B"] = b.Path();
    std::string screen = RunOnce(a, "COPY B:BIG.DAT A:BIG.DAT", options);
    EXPECT_NE(screen.find("SYS0112"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 Datei(en) kopiert"), std::string::npos) << screen;
    EXPECT_TRUE(a.Read("BIG.DAT") == old) << "the old target is intact";
    EXPECT_EQ(WriteTime(a / "BIG.DAT"), oldTime) << "and keeps its date";

    screen = RunOnce(a, "COPY B:NEW.DAT", options);
    EXPECT_NE(screen.find("0 Datei(en) kopiert"), std::string::npos) << screen;

    // SAVE 255 writes 255 × 256 = 65280 bytes, more than the room left on the disk, so OLD.COM
    // must keep its old contents.
    screen = RunOnce(a, "SAVE 255 OLD.COM", options);
    EXPECT_NE(screen.find("SYS0112"), std::string::npos) << screen;
    EXPECT_EQ(a.Read("OLD.COM"), "old program");
    EXPECT_EQ(listing(), before) << "no partial or temporary file left behind";

    // With room again the same copy replaces the target whole.
    std::filesystem::remove(a / "OLD.COM");
    // 30000 new bytes and the old 20000 together take 50000 bytes, under 64 KiB, so the copy fits
    // even while the old target still exists.
    b.Write("BIG.DAT", std::string(30000, 'n'));
    screen = RunOnce(a, "COPY B:BIG.DAT A:BIG.DAT", options);
    EXPECT_NE(screen.find("1 Datei(en) kopiert"), std::string::npos) << screen;
    EXPECT_TRUE(a.Read("BIG.DAT") == std::string(30000, 'n'));
}

// SAVE takes a count of 256-byte pages from 0 to 255. 256 and "X" both give the number message and
// create no file.
TEST(SaveCommand, WritesPagesFrom0100h) {
    RunCases({
        {"SAVE 256 X.COM", nullptr, {"zu gro\xE1" "e oder falsche Zahl"}, {},
         [](const TempFolder& f) { EXPECT_FALSE(f.Exists("X.COM")); }},
        {"SAVE X X.COM", nullptr, {"zu gro\xE1" "e oder falsche Zahl"}, {}, nullptr},
        {"SAVE 0 E.COM", nullptr, {}, {"SYS"},
         [](const TempFolder& f) {
             EXPECT_TRUE(f.Exists("E.COM"));
             EXPECT_EQ(f.Read("E.COM"), "");
         }},
        {"SAVE 255 BIG.COM", nullptr, {}, {"SYS"},
         [](const TempFolder& f) { EXPECT_EQ(f.Read("BIG.COM").size(), 255u * 256u); }},
        {"SAVE 1 NODIR\\X.COM", nullptr, {"SYS0003"}, {}, nullptr},
    });

    // After a program ran, SAVE 1 writes its first page back.
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("RUNHERE.COM"), "RUNHERE.COM");
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    Command(session, "RUNHERE");
    Command(session, "SAVE 1 COPY.COM");
    std::string program = folder.Read("RUNHERE.COM");
    std::string saved = folder.Read("COPY.COM");
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved.substr(0, program.size()), program);
}

TEST(InterruptedFileCommands, CtrlCClosesTheFilesAndKeepsTheSource) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + " of a long text file\r\n";
    folder.Write("BIG.TXT", text);
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    session.TypeLine("TYPE BIG.TXT");
    ASSERT_TRUE(session.WaitFor("line 1000 "));
    session.Press(pty::Key::CtrlC);
    ASSERT_TRUE(session.WaitFor("^C", 20s)) << "TYPE did not stop";
    ASSERT_TRUE(session.WaitFor("(A:\\)", 20s));
    session.Settle();
    EXPECT_EQ(folder.Read("BIG.TXT"), text);
    // The source handle is closed: the file can be renamed (a file held
    // open against writing could not).
    EXPECT_EQ(Command(session, "REN BIG.TXT BIG2.TXT").find("SYS"), std::string::npos);

    // A copy large enough to be caught in the middle: wait for the line's
    // echo (a Ctrl-C while typing would discard it), then interrupt.
    std::string large(32 << 20, '\0');
    for (size_t i = 0; i < large.size(); i += 4096) large[i] = char('A' + i / 4096 % 26);
    folder.Write("LARGE.DAT", large);
    session.Type("COPY LARGE.DAT OUT.DAT");
    // Enter is pressed only after the echo of the typed name, and Ctrl-C only after the line end
    // appears, so the Ctrl-C interrupts the copy and not the typing of the line.
    ASSERT_TRUE(session.WaitFor("OUT.DAT"));
    session.Press(pty::Key::Enter);
    ASSERT_TRUE(session.WaitFor("\r"));
    session.Press(pty::Key::CtrlC);
    ASSERT_TRUE(session.WaitFor("(A:\\)", 20s));
    session.Settle();
    EXPECT_TRUE(folder.Read("LARGE.DAT") == large) << "the source is intact";
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        std::string name = entry.path().filename().string();
        // OUT.DAT may exist only at the full size, meaning the copy finished before the Ctrl-C.
        // Any other name or size is a leftover.
        EXPECT_TRUE(name == "LARGE.DAT" || name == "BIG2.TXT" || (name == "OUT.DAT" && entry.file_size() == large.size()))
            << "an interrupted copy leaves no partial file: " << name;
    }
    // Both handles are closed: the target can be deleted and written again.
    // (A Ctrl-C that lands before the command starts leaves no target.)
    if (folder.Exists("OUT.DAT")) {
        std::string erased = Command(session, "ERA OUT.DAT");
        EXPECT_EQ(erased.find("SYS"), std::string::npos) << erased;
    }
    // A new copy to the same name must succeed and match the source, which shows that nothing from
    // the interrupted run still blocks the target.
    EXPECT_NE(Command(session, "COPY LARGE.DAT OUT.DAT").find("1 Datei(en) kopiert"), std::string::npos);
    EXPECT_TRUE(folder.Read("OUT.DAT") == large);
}
