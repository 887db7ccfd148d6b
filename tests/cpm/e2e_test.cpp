// Test programs run in marlin at a terminal: console input through the BDOS
// and the BIOS, Ctrl-C while a program polls, and files on drive A:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/pty_session.h"

using pty::Key;

namespace {

pty::Options InMarlin(const pty::TempFolder& folder, const std::string& command) {
    pty::Options options;
    options.args = {"/C", command};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE"};
    return options;
}

}  // namespace

TEST(ProgramsAtTheTerminal, ConsoleInputThroughBdosAndBios) {
    pty::TempFolder folder;
    folder.CopyIn(pty::TestProgram("KEYS.COM"), "KEYS.COM");
    pty::Session s(InMarlin(folder, "KEYS"));
    ASSERT_TRUE(s.WaitFor("1>")) << s.Output();
    s.Type("a");
    // Echo of the key, its code, and no key waiting for function 6.
    ASSERT_TRUE(s.WaitFor("a 61 00\r\n10>")) << s.Output();
    s.TypeLine("HELLO");
    ASSERT_TRUE(s.WaitFor(" 05 48 45 4C 4C 4F EE\r\n10>")) << s.Output();
    s.TypeLine("HI");
    ASSERT_TRUE(s.WaitFor(" 02 48 49 00 EE EE EE\r\n10>")) << s.Output();
    s.Press(Key::F3);  // the previous line is the template
    s.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor(" 02 48 49 00 EE EE EE\r\n11>")) << s.Output();
    s.Type("z");
    ASSERT_TRUE(s.WaitFor("z 7A\r\nB>")) << s.Output();
    // Ctrl-C while the program polls the BIOS: a "key" 03h, and the
    // program goes on.
    s.Press(Key::CtrlC);
    ASSERT_TRUE(s.WaitFor(" 03\r\nX>")) << s.Output();
    // Ctrl-C while it polls function 11: the program ends there.
    s.Press(Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("^C\r\n")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 1);
    EXPECT_EQ(s.Output().find("END"), std::string::npos);
}

TEST(ProgramsAtTheTerminal, CopyAFileWithAsciiSizeSevenBit) {
    pty::TempFolder folder;
    folder.CopyIn(pty::TestProgram("COPYSEQ.COM"), "COPYSEQ.COM");
    folder.CopyIn(pty::TestProgram("CONOUT.COM"), "CONOUT.COM");
    std::string data(1000, 'q');
    folder.Write("SRC.DAT", data);
    {
        pty::Session s(InMarlin(folder, "COPYSEQ"));
        ASSERT_TRUE(s.WaitFor("OK")) << s.Output();
        EXPECT_EQ(s.WaitExit(), 1);
    }
    EXPECT_EQ(folder.Read("DST.DAT"), data + std::string(24, '\x1A'));
    pty::Options options = InMarlin(folder, "CONOUT");
    options.env["ASCII_SIZE"] = "7_BIT";
    options.unsetEnv = {"DEBUG", "BREAK"};
    pty::Session s(options);
    ASSERT_TRUE(s.WaitFor("A\x7E" "ACBA")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 1);
}

// MBASIC loads a program from a read-only file and renames it with NAME,
// names without drives (its NAME compares the two names' drive bytes).
TEST(ProgramsAtTheTerminal, MbasicLoadsAReadOnlyFileAndRenamesIt) {
    std::string mbasic = pty::SharedProgram("MBASIC.COM");
    if (mbasic.empty()) GTEST_SKIP() << "no MBASIC.COM in " SHARED_CPM_DIR;
    pty::TempFolder folder;
    folder.CopyIn(mbasic, "MBASIC.COM");
    folder.Write("OLD.BAS", "10 PRINT \"LOADED\";6*7\r\n\x1A");
    ASSERT_EQ(chmod((folder / "OLD.BAS").c_str(), 0444), 0);
    pty::Session s(InMarlin(folder, "MBASIC"));
    ASSERT_TRUE(s.WaitFor("Ok")) << s.Output();
    s.TypeLine("LOAD \"OLD\"");
    s.TypeLine("RUN");
    ASSERT_TRUE(s.WaitFor("LOADED 42")) << s.Output();
    ASSERT_TRUE(s.WaitFor("Ok")) << s.Output();
    s.TypeLine("NAME \"OLD.BAS\" AS \"NEW.BAS\"");
    ASSERT_TRUE(s.WaitFor("AS \"NEW.BAS\"\r\n")) << s.Output();
    ASSERT_TRUE(s.WaitFor("Ok")) << s.Output();
    s.TypeLine("SYSTEM");
    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    EXPECT_EQ(s.Output().find("Illegal function call"), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("File not found"), std::string::npos) << s.Output();
    EXPECT_TRUE(folder.Exists("NEW.BAS"));
    EXPECT_FALSE(folder.Exists("OLD.BAS"));
}
