// EXIT, CD/MD/RD, RUN, CLS, SET, ECHO and SHELL through the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/commands_support.h"

using namespace commands_e2e;
using pty::TempFolder;

namespace {

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

}  // namespace

TEST(DirectoryCommands, ChangeMakeRemoveAndShow) {
    TempFolder folder;
    TempFolder driveB;
    driveB.MakeFolder("X");
    pty::Options options = OptionsFor(folder);
    options.env["CPM_DRIVE_B"] = driveB.Path();
    pty::Session session(options);
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    struct Step {
        const char* line;
        const char* prompt;  // the prompt after the line
        const char* shown;   // text the line must show ("" for nothing)
    } steps[] = {
        {"CD", "(A:\\)", "A:\\\r\n"},
        {"MD WORK", "(A:\\)", ""},
        {"CHDIR WORK", "(A:\\WORK)", ""},
        {"CD", "(A:\\WORK)", "A:\\WORK\r\n"},
        {"MKDIR INNER", "(A:\\WORK)", ""},
        {"CD ..", "(A:\\)", ""},
        {"CD B:\\X", "(A:\\)", ""},      // drive B's directory changes, A stays current
        {"CD B:", "(A:\\)", "B:\\X\r\n"},
        {"RD WORK", "(A:\\)", "SYS"},    // not empty
        {"RD WORK\\INNER", "(A:\\)", ""},
        {"RMDIR WORK", "(A:\\)", ""},
        {"MD", "(A:\\)", "SYS1003"},
        {"RD", "(A:\\)", "SYS1003"},
        {"CD A B", "(A:\\)", "SYS1003"},
        {"CD NOWHERE", "(A:\\)", "SYS0003"},
        {"CD [:", "(A:\\)", "SYS0015"},
    };
    for (const Step& step : steps) {
        std::string screen = Command(session, step.line, step.prompt);
        if (*step.shown != '\0')
            EXPECT_TRUE(Shows(screen, step.shown)) << step.line << "\n" << screen;
        else
            EXPECT_FALSE(Shows(screen, "SYS")) << step.line << "\n" << screen;
    }
    EXPECT_FALSE(folder.Exists("WORK"));
    // An argument of 97 characters, typed in pieces as a person would.
    session.Type("MD ");
    for (int piece = 0; piece < 97; piece += 20) {
        session.Type(std::string(size_t(std::min(20, 97 - piece)), 'X'));
        session.Settle(50ms);
    }
    EXPECT_TRUE(Shows(Command(session, ""), "SYS1003")) << "an argument of 97 characters";
    EXPECT_FALSE(Shows(Command(session, "DIR"), "XXXX")) << "no folder was made";
}

TEST(RunCommand, LoadsAndStartsAtTheGivenAddresses) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("RUNHERE.COM"), "RUNHERE.COM");
    folder.CopyIn(pty::TestProgram("RUNAT.COM"), "RUNAT.COM");
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    // A program start prepares page zero; RUN keeps it.
    EXPECT_TRUE(Shows(Command(session, "RUNHERE"), "STARTED SP OTHER"));
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"RUN RUNHERE.COM", "RUN SP=FFFF"},
        {"RUN RUNAT.COM 8000", "STARTED AT 8000"},
        {"RUN RUNAT.COM 8000 8100", "STARTED AT 8100"},
        {"RUN RUNAT.COM 10000", "zu gro\xE1" "e oder falsche Zahl"},
        {"RUN RUNAT.COM 8000 XYZ", "zu gro\xE1" "e oder falsche Zahl"},
        {"RUN RUNAT.COM 8000 8100 1", "SYS1003"},
        {"RUN RUNHERE", "SYS0"},  // no extension is added: the file cannot be opened
    };
    for (const Case& c : cases) {
        std::string screen = Command(session, c.line);
        EXPECT_TRUE(Shows(screen, c.shown)) << c.line << "\n" << screen;
    }
}

// RUN as the very first command: no program has prepared page zero and the
// system area yet, so RUN installs them, and the program's BDOS calls work.
TEST(RunCommand, FirstCommandOfTheSessionFindsTheSystem) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        TempFolder folder;
        folder.CopyIn(pty::TestProgram("LGREET.COM"), "LGREET.COM");
        pty::Options options = OptionsFor(folder);
        options.program = program;
        std::string screen = RunOnce(folder, "RUN LGREET.COM", options);
        EXPECT_TRUE(Shows(screen, "GREETINGS\r\n")) << screen;
    }
}

TEST(RunCommand, StopsInTheDebuggerAtTheStartAddressWithDebugOn) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("RUNAT.COM"), "RUNAT.COM");
    pty::Options options = OptionsFor(folder);
    options.env["DEBUG"] = "ON";
    pty::Session session(options);
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    session.TypeLine("RUN RUNAT.COM 8000 8100");
    ASSERT_TRUE(session.WaitFor("->", 20s)) << session.Output();
    std::string stop = session.Output().substr(session.Output().find("8000 8100") + 9);
    EXPECT_TRUE(Shows(stop, "8100")) << "the stop shows the start address\n" << stop;
    EXPECT_FALSE(Shows(stop, "STARTED AT")) << "nothing ran before the stop";
}

TEST(ScreenAndEcho, ClsEchoAndTheEchoState) {
    TempFolder folder;
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    EXPECT_TRUE(Shows(Command(session, "CLS"), "\x1B[H\x1B[J"));
    EXPECT_TRUE(Shows(Command(session, "CLS X"), "SYS1003"));
    EXPECT_TRUE(Shows(Command(session, "ECHO"), "Status f\x81r ECHO ist ON\r\n"));
    EXPECT_TRUE(Shows(Command(session, "ECHO Hello,  world;"), "Hello,  world;\r\n")) << "the text as typed";
    std::string on = Command(session, "echo on ignored");
    EXPECT_EQ(on.find("ignored", on.find("ignored") + 1), std::string::npos) << "ON ignores the rest\n" << on;

    // ECHO OFF hides the prompt: the next line's output arrives without it.
    session.TypeLine("ECHO OFF");
    session.Settle();
    session.TypeLine("ECHO still here");
    ASSERT_TRUE(session.WaitFor("still here\r\n"));
    session.TypeLine("ECHO");
    ASSERT_TRUE(session.WaitFor("Status f\x81r ECHO ist OFF"));
    session.Settle();
    std::string quiet = session.Output().substr(session.Output().rfind("ECHO OFF"));
    EXPECT_FALSE(Shows(quiet, "(A:\\)")) << quiet;
    session.TypeLine("ECHO ON");
    EXPECT_TRUE(session.WaitFor("(A:\\)"));
}

TEST(SetCommand, ChangesTheEnvironmentOfTheEmulator) {
    TempFolder folder;
    pty::Options options = OptionsFor(folder);
    options.env["MARKER"] = "one two";
    pty::Session session(options);
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    EXPECT_TRUE(Shows(Command(session, "SET"), "MARKER=one two\r\n"));
    EXPECT_TRUE(Shows(Command(session, "SET FOO"), "SYS1003"));
    EXPECT_TRUE(Shows(Command(session, "SET =X"), "SYS1003"));
    EXPECT_TRUE(Shows(Command(session, "SET NOSUCH="), "SYS0203"));
    Command(session, "SET ccp-prompt=$P$G", "A:\\>");
    EXPECT_TRUE(Shows(Command(session, "SET", "A:\\>"), "CCP-PROMPT=$P$G\r\n"));
    Command(session, "SET CCP-PROMPT=", "(A:\\)");
    EXPECT_FALSE(Shows(Command(session, "SET"), "CCP-PROMPT"));
}

TEST(ShellCommand, RunsTheHostInterpreterNamedByComspec) {
    TempFolder folder;
    {
        pty::Session session(OptionsFor(folder));  // COMSPEC removed
        ASSERT_TRUE(session.WaitFor("(A:\\)"));
        EXPECT_TRUE(Shows(Command(session, "SHELL echo hi"), "SYS1034"));
    }
    pty::Options options = OptionsFor(folder);
    options.env["COMSPEC"] = "/bin/sh";
    pty::Session session(options);
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    // The child sees a normal terminal and the emulator's environment,
    // changed by SET; afterwards the emulator reads keys as before.
    Command(session, "SET MARKER=from-emulator");
    std::string screen = Command(session, "SHELL echo shell-says $MARKER > out.txt; cat out.txt");
    EXPECT_TRUE(Shows(screen, "shell-says from-emulator")) << screen;
    EXPECT_EQ(folder.Read("out.txt"), "shell-says from-emulator\n");
    // The child gets the terminal's own line mode; the emulator takes its
    // raw mode back afterwards (a terminal still echoing would show the
    // typed line twice).
    std::string modes = Command(session, "SHELL stty -a");
    EXPECT_TRUE(Shows(modes, " icanon ") && Shows(modes, " echo ")) << modes;
    std::string back = Command(session, "ECHO back");
    EXPECT_TRUE(Shows(back, "back\r\n")) << back;
    EXPECT_EQ(back.find("ECHO back", back.find("ECHO back") + 1), std::string::npos) << back;

    // Without a command: the interpreter until its own exit.
    session.TypeLine("SHELL");
    session.Settle(500ms);
    session.Type("echo inner-$((6*7))\n");
    ASSERT_TRUE(session.WaitFor("inner-42"));
    session.Type("exit\n");
    ASSERT_TRUE(session.WaitFor("(A:\\)"));

    pty::Options missing = OptionsFor(folder);
    missing.env["COMSPEC"] = folder / "nosuch";
    pty::Session failing(missing);
    ASSERT_TRUE(failing.WaitFor("(A:\\)"));
    screen = Command(failing, "SHELL echo x");
    EXPECT_TRUE(Shows(screen, "'" + (folder / "nosuch") + "'")) << screen;
}

TEST(ExitCommand, EndsWithResultCodeOne) {
    TempFolder folder;
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    session.TypeLine("EXIT now");
    EXPECT_EQ(session.WaitExit(), 1);
}
