// What the user sees: the emulator's output at a pseudo-terminal rendered by
// libvterm (an xterm-like terminal, TERM=xterm) and compared cell by cell.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/rendered_terminal.h"

using namespace std::chrono_literals;

namespace {

using vt::Screen;
using vt::Terminal;

struct Start {
    const char* program;
    const char* terminal;  // CPM_TERMINAL, nullptr: not set
    const char* codes;     // DRAW's letter
};

// DRAW's picture after it has drawn, while it waits for a key.
Screen DrawnPicture(const Start& run, unsigned short rows, unsigned short columns) {
    pty::TempFolder folder;
    folder.CopyIn(pty::TestProgram("DRAW.COM"), "DRAW.COM");
    pty::Options options;
    options.program = run.program;
    options.args = {"/C", "DRAW", run.codes};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    if (run.terminal) options.env["CPM_TERMINAL"] = run.terminal;
    options.unsetEnv = {"DEBUG", "BREAK", "CPM_KEYS"};
    if (!run.terminal) options.unsetEnv.push_back("CPM_TERMINAL");
    options.rows = rows;
    options.columns = columns;
    pty::Session s(options);
    EXPECT_TRUE(s.WaitFor("L2")) << s.Output();
    s.Settle(400ms);
    Terminal terminal(rows, columns);
    terminal.Feed(s.Output());
    Screen shot = terminal.Look();
    s.Type("x");
    EXPECT_NE(s.WaitExit(), -1) << s.Output();
    return shot;
}

class SamePicture : public ::testing::TestWithParam<std::pair<unsigned short, unsigned short>> {};

// ADM-3A and VT52 codes, translated, draw what the same picture in ANSI
// codes draws (the ANSI one sets its own 24-line region): clear, cursor
// addressing, clear to end of line and screen, insert and delete line,
// reverse video, relative moves, a sequence cut across calls, an unknown
// sequence passed on, a line feed on line 24 that scrolls only the 24 lines.
TEST_P(SamePicture, InEveryCodeSet) {
    auto [rows, columns] = GetParam();
    Screen ansi = DrawnPicture({MARLIN_PATH, nullptr, "N"}, rows, columns);
    ASSERT_EQ(ansi.rows[1], "          HELLO") << ansi.Dump();
    EXPECT_EQ(ansi.rows[4], "LINE5");
    EXPECT_EQ(ansi.rows[6], "REV");
    EXPECT_EQ(ansi.reverse[6], "RRR");
    EXPECT_EQ(ansi.rows[13], "ANS");  // an ANSI sequence in the others' codes: passed on
    EXPECT_EQ(ansi.reverse[13], "RRR");
    EXPECT_EQ(ansi.rows[9], "ABOVE");
    EXPECT_EQ(ansi.rows[10], "NEW");
    EXPECT_EQ(ansi.rows[11], "BELOW");
    EXPECT_EQ(ansi.rows[19], "X21");
    EXPECT_EQ(ansi.rows[21], "") << ansi.Dump();
    EXPECT_EQ(ansi.rows[22], "L1");
    EXPECT_EQ(ansi.rows[23], "L2");
    for (size_t row = 24; row < ansi.rows.size(); ++row) EXPECT_EQ(ansi.rows[row], "") << ansi.Dump();
    EXPECT_EQ(ansi.cursorRow, 22);
    EXPECT_EQ(ansi.cursorColumn, 3);

    for (Start run : {Start{MARLIN_PATH, "ADM3A", "A"}, Start{MARLIN_PATH, "VT52", "V"}, Start{MINNOW_PATH, "adm3a", "A"},
                    Start{MINNOW_PATH, "VT52", "V"}}) {
        SCOPED_TRACE(std::string(run.program) + " " + run.terminal);
        Screen shot = DrawnPicture(run, rows, columns);
        EXPECT_EQ(shot.rows, ansi.rows) << shot.Dump();
        EXPECT_EQ(shot.reverse, ansi.reverse);
        EXPECT_EQ(shot.cursorRow, ansi.cursorRow);
        EXPECT_EQ(shot.cursorColumn, ansi.cursorColumn);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SamePicture,
                         ::testing::Values(std::make_pair<unsigned short, unsigned short>(24, 80),
                                           std::make_pair<unsigned short, unsigned short>(40, 100)));

// Without the setting the codes reach the terminal as they are: the ADM-3A
// picture is not drawn.
TEST(TerminalTranslation, OffByDefault) {
    Screen shot = DrawnPicture({MARLIN_PATH, nullptr, "A"}, 24, 80);
    EXPECT_NE(shot.rows[1], "          HELLO") << shot.Dump();
}

// Every way out of a program that confined scrolling to 24 lines, hid the
// cursor and left reverse video on gives the terminal back whole.
TEST(TerminalTranslation, EveryWayOutGivesTheTerminalBack) {
    enum class Way { End, BreakOn, Debugger, Signal };
    struct Case {
        const char* name;
        Way way;
    } cases[] = {{"program end", Way::End},
                 {"Ctrl-C with BREAK ON", Way::BreakOn},
                 {"Ctrl-C into the debugger", Way::Debugger},
                 {"SIGTERM", Way::Signal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pty::TempFolder folder;
        folder.CopyIn(pty::TestProgram("HOLD.COM"), "HOLD.COM");
        pty::Options options;
        options.args = {"/C", "HOLD"};
        options.workingDirectory = folder.Path();
        options.env = {{"CPM_DRIVE_A", folder.Path()}, {"CPM_TERMINAL", "ADM3A"}};
        options.unsetEnv = {"DEBUG", "BREAK", "CPM_KEYS"};
        if (c.way == Way::BreakOn) options.env["BREAK"] = "ON";
        if (c.way == Way::Debugger) options.env["DEBUG"] = "ON";
        options.rows = 40;
        options.columns = 100;
        pty::Session s(options);
        if (c.way == Way::Debugger) {
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            s.TypeLine("G");
        }
        ASSERT_TRUE(s.WaitFor("HELD")) << s.Output();
        s.Settle(300ms);
        {
            // While it runs: the program's state is in force.
            Terminal terminal(40, 100);
            terminal.Feed(s.Output());
            Screen running = terminal.LookAfter();
            EXPECT_FALSE(running.cursorVisible);
            EXPECT_TRUE(running.penReverse);
            EXPECT_FALSE(running.regionMoved);
        }
        switch (c.way) {
        case Way::End: s.Type("x"); break;
        case Way::BreakOn: s.Press(pty::Key::CtrlC); break;
        case Way::Debugger:
            s.Press(pty::Key::CtrlC);
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            break;
        case Way::Signal: kill(s.Pid(), SIGTERM); break;
        }
        if (c.way != Way::Debugger) s.WaitExit();
        s.Settle(300ms);
        Terminal terminal(40, 100);
        terminal.Feed(s.Output());
        Screen after = terminal.LookAfter();
        EXPECT_EQ(after.rows[0], "TOP") << after.Dump();
        EXPECT_TRUE(after.cursorVisible);
        EXPECT_FALSE(after.penReverse);
        EXPECT_TRUE(after.regionMoved) << after.Dump();
    }
}

}  // namespace
