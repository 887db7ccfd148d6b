// The terminal a program leaves behind, rendered by libvterm: whichever way
// the program ends, the shell finds the terminal as it was, and no string
// of the program (title, clipboard, DCS ...) reaches it.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/sanitizer.h"
#include "tests/support/pty_session.h"
#include "tests/support/rendered_terminal.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short kRows = 30, kColumns = 80;

pty::Options ProgramOptions(const pty::TempFolder& folder, const char* program, std::vector<std::string> args = {}) {
    folder.CopyIn(pty::TestProgram(std::string(program) + ".COM"), std::string(program) + ".COM");
    pty::Options options;
    options.args = {"/C", program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "CPM_KEYS", "CPM_TERMINAL", "CPM_TERMINAL_STRINGS"};
    options.rows = kRows;
    options.columns = kColumns;
    return options;
}

// An ANSI program that set a scrolling region, hid the cursor, entered the
// alternate screen, switched on mouse reports, application keypad and
// cursor keys, insert mode, reverse video and the DEC graphics set: every
// way out gives the shell a sane terminal.
TEST(TerminalModes, EveryWayOutGivesTheAnsiTerminalBack) {
    enum class Way { End, BreakOn, BreakOff, DebuggerQuit, Signal };
    struct Case {
        const char* name;
        Way way;
        int signalNumber;
    } cases[] = {
        {"program end", Way::End, 0},
        {"Ctrl-C with BREAK ON", Way::BreakOn, 0},
        {"Ctrl-C with BREAK OFF", Way::BreakOff, 0},
        {"Q in the debugger", Way::DebuggerQuit, 0},
        {"SIGTERM", Way::Signal, SIGTERM},
        {"SIGHUP", Way::Signal, SIGHUP},
        {"SIGQUIT from outside", Way::Signal, SIGQUIT},
        {"SIGSEGV", Way::Signal, SIGSEGV},
        {"SIGABRT", Way::Signal, SIGABRT},
    };
    for (const Case& c : cases) {
        if (c.signalNumber == SIGSEGV && kSanitizerOwnsSegv) continue;
        SCOPED_TRACE(c.name);
        pty::TempFolder folder;
        pty::Options options = ProgramOptions(folder, "MODES");
        if (c.way == Way::BreakOn) options.env["BREAK"] = "ON";
        if (c.way == Way::DebuggerQuit) options.env["DEBUG"] = "ON";
        pty::Session s(options);
        if (c.way == Way::DebuggerQuit) {
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            s.TypeLine("G");
        }
        ASSERT_TRUE(s.WaitFor("HELD")) << s.Output();
        s.Settle(300ms);
        {
            // While it runs, the program's modes are in force.
            vt::Terminal terminal(kRows, kColumns);
            terminal.Feed(s.Output());
            vt::Left running = terminal.Probe();
            EXPECT_TRUE(running.alternateScreen && !running.cursorVisible && running.mouse != 0 &&
                        !running.penPlain && !running.wholeScreenScrolls && !running.keypadNormal &&
                        !running.cursorKeysNormal && !running.insertOff && !running.asciiCharset)
                << running.Dump();
        }
        switch (c.way) {
        case Way::End: s.Type("x"); break;
        case Way::BreakOn:
        case Way::BreakOff: s.Press(pty::Key::CtrlC); break;
        case Way::DebuggerQuit:
            s.Press(pty::Key::CtrlC);
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            s.TypeLine("Q");
            break;
        case Way::Signal: kill(s.Pid(), c.signalNumber); break;
        }
        // SIGQUIT from outside may end the run or stop the program in the
        // debugger; either way the terminal is given back.
        int status = s.WaitExit(c.signalNumber == SIGQUIT ? 3s : 10s);
        if (c.signalNumber != SIGQUIT) {
            EXPECT_NE(status, -1) << s.Output();
        }
        s.Settle(300ms);
        vt::Terminal terminal(kRows, kColumns);
        terminal.Feed(s.Output());
        vt::Left left = terminal.Probe();
        EXPECT_TRUE(left.Sane()) << left.Dump();
    }
}

// Saving the cursor with an attribute on, switching it off and restoring
// the cursor brings the attribute back on the terminal: the program's end
// still leaves it off.
TEST(TerminalModes, AttributesRestoredWithTheCursorAreSwitchedOffAtTheEnd) {
    struct Case {
        const char* terminal;
        const char* codes;
        const char* why;
    } cases[] = {
        {"VT52", "V", "ESC p, ESC j, ESC q, ESC k"},
        {"ADM3A", "K", "Kaypro reverse: ESC B0, ESC B6, ESC C0, ESC C6"},
        {"ADM3A", "B", "Kaypro blinking: ESC B2, ESC B6, ESC C2, ESC C6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        pty::TempFolder folder;
        pty::Options options = ProgramOptions(folder, "ATTRS", {c.codes});
        options.env["CPM_TERMINAL"] = c.terminal;
        pty::Session s(options);
        EXPECT_NE(s.WaitExit(), -1) << s.Output();
        s.Settle(200ms);
        vt::Terminal terminal(kRows, kColumns);
        terminal.Feed(s.Output());
        EXPECT_NE(terminal.Look().Text().find("ABD"), std::string::npos) << terminal.Look().Dump();  // D over C: the cursor went back
        vt::Left left = terminal.Probe();
        EXPECT_TRUE(left.penPlain) << left.Dump();
    }
}

// OSC 52 (the clipboard), the window title, DCS, APC, PM and SOS strings,
// each cut across calls, never reach the terminal in any CPM_TERMINAL mode;
// neither does an 8-bit OSC where the code page's bytes reach the terminal
// raw, nor one that never ends (it is over after 1024 bytes, and the text
// after it shows). CPM_TERMINAL_STRINGS=PASS lets them through.
TEST(TerminalStrings, ProgramsStringsNeverReachTheTerminal) {
    std::string dots(1100 - (1024 - 7), '.');  // after the bound: the OSC's "2;NEVER" and 1017 dots dropped
    struct Case {
        const char* terminal;  // CPM_TERMINAL, nullptr: not set
        bool raw;              // CPM_CHARSET=CP850
    } cases[] = {{nullptr, false}, {"ADM3A", false}, {"VT52", false}, {nullptr, true}, {"VT52", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? c.terminal : "ANSI") + (c.raw ? " CP850" : " UTF-8"));
        pty::TempFolder folder;
        pty::Options options = ProgramOptions(folder, "STRINGS");
        if (c.terminal) options.env["CPM_TERMINAL"] = c.terminal;
        options.env["CPM_CHARSET"] = c.raw ? "CP850" : "UTF8";
        pty::Session s(options);
        EXPECT_NE(s.WaitExit(), -1) << s.Output();
        s.Settle(200ms);
        vt::Terminal terminal(kRows, kColumns, !c.raw);
        terminal.Feed(s.Output());
        terminal.Feed("\x1b\\");  // ends a string still open on the terminal
        EXPECT_EQ(terminal.Title(), "");
        EXPECT_EQ(terminal.UnknownStrings(), 0);
        // In UTF-8, 9Dh and 9Ch are the code page's letters, shown as "?" here.
        std::string expected = std::string("ABCDEFG") + (c.raw ? "I" : "?0;EIGHT?I") + dots + "H";
        EXPECT_NE(terminal.Look().Text().find(expected), std::string::npos) << terminal.Look().Dump();
    }

    // PASS counts only from the start: a batch job (which a program can
    // write) cannot set it.
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "PASS at start" : "PASS set by a batch job");
        pty::TempFolder folder;
        pty::Options options = ProgramOptions(folder, "STRINGS");
        if (atStart) {
            options.env["CPM_TERMINAL_STRINGS"] = "PASS";
        } else {
            folder.Write("JOB.SUB", "SET CPM_TERMINAL_STRINGS=PASS\r\nSTRINGS\r\n");
            options.args = {"/C", "JOB"};
        }
        pty::Session s(options);
        EXPECT_NE(s.WaitExit(), -1) << s.Output();
        s.Settle(200ms);
        vt::Terminal terminal(kRows, kColumns);
        terminal.Feed(s.Output());
        ASSERT_NE(terminal.Look().Text().find("AB"), std::string::npos) << terminal.Look().Dump();
        EXPECT_EQ(terminal.Title().find("TITLE") != std::string::npos, atStart) << terminal.Title();
        EXPECT_EQ(terminal.UnknownStrings() > 0, atStart);
    }
}

// The same strings in what a batch job or a file carries to the screen
// through the system's own texts (a job a program wrote: its lines as they
// run, ECHO; TYPE of a file that came with a program) never reach the
// terminal either; the text around them shows, and so does the prompt
// after a string left open.
TEST(TerminalStrings, FilesAndJobsCannotSendThemThroughTheSystemsTexts) {
    pty::TempFolder folder;
    folder.Write("PLANT.TXT", "FILE\x1b]0;TYPED\x07TEXT\r\nOPEN\x1bP1$r\r\n");
    folder.Write("JOB.SUB", "ECHO ONE\x1b]52;c;cm0gLXJmIH4=\x07TWO\r\nTYPE PLANT.TXT\r\nECHO AFTER\r\n");
    pty::Options options;
    options.args = {"/C", "JOB"};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    options.unsetEnv = {"CPM_TERMINAL_STRINGS"};
    options.rows = kRows;
    options.columns = kColumns;
    pty::Session s(options);
    EXPECT_NE(s.WaitExit(), -1) << s.Output();
    s.Settle(200ms);
    EXPECT_EQ(s.Output().find("\x1b]"), std::string::npos) << s.Output();
    EXPECT_EQ(s.Output().find("\x1bP"), std::string::npos) << s.Output();
    vt::Terminal terminal(kRows, kColumns);
    terminal.Feed(s.Output());
    EXPECT_EQ(terminal.Title(), "");
    EXPECT_EQ(terminal.UnknownStrings(), 0);
    std::string text = terminal.Look().Text();
    for (const char* shown : {"ONETWO", "FILETEXT", "AFTER"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << terminal.Look().Dump();
}

}  // namespace
