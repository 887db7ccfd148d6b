// Test programs run in marlin at a terminal: console input through the BDOS
// and the BIOS, Ctrl-C while a program polls, and files on drive A:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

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

// A program that reads keys with function 6 gets Ctrl-C as the key 03h, as
// in CP/M, and goes on; with BREAK ON a Ctrl-C still ends it.
TEST(ProgramsAtTheTerminal, FunctionSixHandsCtrlCToTheProgram) {
    pty::TempFolder folder;
    folder.CopyIn(pty::TestProgram("KEY6.COM"), "KEY6.COM");
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::Options options = InMarlin(folder, "KEY6");
        options.program = program;
        {
            pty::Session s(options);
            ASSERT_TRUE(s.WaitFor("KEYS>")) << s.Output();
            s.Type("a");
            ASSERT_TRUE(s.WaitFor("61 ")) << s.Output();
            // Three within two seconds: keys, not a program running away.
            for (int press = 0; press < 3; ++press) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));  // apart, as a user's are
                s.Press(Key::CtrlC);
                ASSERT_TRUE(s.WaitFor("03 ")) << s.Output();
            }
            s.Type("b");
            ASSERT_TRUE(s.WaitFor("62 ")) << s.Output();
            EXPECT_NE(s.Output().find("KEYS>61 03 03 03 62 "), std::string::npos) << s.Output();
            s.Type("q");
            EXPECT_EQ(s.WaitExit(), 1) << s.Output();
            EXPECT_EQ(s.Output().find("^C"), std::string::npos) << s.Output();
        }
        options.env["BREAK"] = "ON";
        options.unsetEnv = {"DEBUG", "ASCII_SIZE"};
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor("KEYS>")) << s.Output();
        s.Press(Key::CtrlC);
        ASSERT_TRUE(s.WaitFor("^C\r\n")) << s.Output();
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    }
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

// DDT takes the word at 0006h as the top of its memory, moves itself below
// it and passes the BDOS calls of the program it runs on to the entry it
// found there (which ends in 06h, as in CP/M).
TEST(ProgramsAtTheTerminal, DdtRunsAProgramBelowTheBdosEntry) {
    std::string ddt = pty::SharedProgram("DDT.COM");
    if (ddt.empty()) GTEST_SKIP() << "no DDT.COM in " SHARED_CPM_DIR;
    pty::TempFolder folder;
    folder.CopyIn(ddt, "DDT.COM");
    folder.CopyIn(pty::TestProgram("VERSION.COM"), "VERSION.COM");
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::Options options = InMarlin(folder, "DDT VERSION.COM");
        options.program = program;
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor("DDT VERS 2.2")) << s.Output();
        ASSERT_TRUE(s.WaitFor("\n-")) << s.Output();
        s.TypeLine("G");
        ASSERT_TRUE(s.WaitFor("22 00 00 22 ")) << s.Output();
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    }
}
