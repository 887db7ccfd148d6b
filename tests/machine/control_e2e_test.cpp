// Ctrl-C as a user meets it at a terminal, on both programs: at start-up,
// at a console call that already waits for a key, in a program that never
// calls the console; and the system-call trace.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

using namespace std::chrono_literals;
using pty::Key;

namespace {

const std::string kPrompt = "(A:\\)";

pty::Options OnDrive(const pty::TempFolder& drive, const std::string& program, std::vector<std::string> args = {}) {
    pty::Options options;
    options.program = program;
    options.args = std::move(args);
    options.workingDirectory = drive.Path();
    options.env = {{"CPM_DRIVE_A", drive.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE", "CCP-PROMPT", "CPM_TRACE"};
    return options;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The host names of the files a process holds open.
std::vector<std::string> OpenFilesOf(pid_t pid) {
    std::vector<std::string> names;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length > 0) names.emplace_back(target, size_t(length));
    }
    closedir(dir);
    return names;
}

bool HoldsOpen(pid_t pid, const std::string& name) {
    for (const std::string& file : OpenFilesOf(pid))
        if (Has(file, name)) return true;
    return false;
}

}  // namespace

// Waits until the emulator has switched the terminal to its console mode
// (no line mode any more).
bool ConsoleModeEntered(const pty::Session& s) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        struct termios settings;
        if (tcgetattr(s.MasterFd(), &settings) == 0 && !(settings.c_lflag & ICANON)) return true;
        std::this_thread::yield();
    }
    return false;
}

// A Ctrl-C the moment the emulator starts never leaves the terminal in the
// console mode: either the emulator was not yet there and the Ctrl-C ended
// it, or it is handled ("^C", prompt). Once the console mode is on, it is
// always handled.
TEST(CtrlCAtStartUp, LeavesTheTerminalSaneEveryTime) {
    pty::TempFolder drive;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string program = attempt % 2 ? MINNOW_PATH : MARLIN_PATH;
        bool atOnce = attempt % 5 == 4;
        pty::Session s(OnDrive(drive, program));
        if (!atOnce) {
            ASSERT_TRUE(ConsoleModeEntered(s)) << s.Output();
        }
        s.Press(Key::CtrlC);
        bool handled = s.WaitFor(kPrompt);
        if (!atOnce) {
            ASSERT_TRUE(handled) << "attempt " << attempt << ":\n" << s.Output();
            // The Ctrl-C lands before the first prompt or at it.
            ASSERT_TRUE(Has(s.Output(), "^C\r\n") || s.WaitFor("^C\r\n")) << s.Output();
        }
        if (handled) {
            s.TypeLine("EXIT");
            ASSERT_EQ(s.WaitExit(), 1) << s.Output();
        } else {
            ASSERT_NE(s.WaitExit(), -1) << s.Output();
        }
        struct termios settings;
        ASSERT_EQ(tcgetattr(s.MasterFd(), &settings), 0);
        EXPECT_TRUE(settings.c_lflag & ICANON) << "attempt " << attempt;
        EXPECT_TRUE(settings.c_lflag & ECHO) << "attempt " << attempt;
        EXPECT_TRUE(settings.c_lflag & ISIG) << "attempt " << attempt;
    }
}

// CKEYS waits at BIOS CONIN, then BDOS 1, BDOS 10 and a BDOS 6 polling loop.
// A Ctrl-C at CONIN is handed out at once as 03h; at BDOS 1 and 10 it ends
// the program at once, without another key (BREAK and DEBUG OFF). BDOS 6,
// as in CP/M, hands it to the program as the key 03h: the loop ends on it.
TEST(CtrlCAtAWaitingConsoleCall, EndsTheProgramAtOnce) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("CKEYS.COM"), "CKEYS.COM");
    struct Case {
        const char* waitingAt;
        std::vector<std::pair<std::string, std::string>> before;  // keys typed, then output awaited
        const char* afterCtrlC;
    } cases[] = {
        {"1>", {{"\x03", "03\r\n1>"}}, "^C\r\n"},
        {"10>", {{"x", "78\r\n1>"}, {"y", "y\r\n10>"}}, "^C\r\n"},
        // Function 10 ends the line with the carriage return alone.
        {"6>", {{"x", "78"}, {"y", "10>"}, {"AB\r", "AB\r6>"}}, "END\r\n"},
    };
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(program + " waiting at " + c.waitingAt);
            pty::Session s(OnDrive(drive, program, {"/C", "CKEYS"}));
            ASSERT_TRUE(s.WaitFor("C>")) << s.Output();
            for (const auto& [keys, output] : c.before) {
                s.Type(keys);
                ASSERT_TRUE(s.WaitFor(output)) << s.Output();
            }
            // Let the program reach its wait before the Ctrl-C.
            std::this_thread::sleep_for(100ms);
            s.Press(Key::CtrlC);
            ASSERT_TRUE(s.WaitFor(c.afterCtrlC)) << s.Output();
            EXPECT_EQ(s.WaitExit(), 1) << s.Output();
            EXPECT_NE(Has(s.Output(), "END"), Has(s.Output(), "^C")) << s.Output();
        }
    }
}

// A program that never calls the console: one Ctrl-C waits for a console
// call, as designed, and so do three spread over more than two seconds; three
// within two seconds end it like BREAK ON (its file closed, "^C", prompt).
TEST(CtrlCInARunawayProgram, TheThirdWithinTwoSecondsEndsIt) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("CRUNAWAY.COM"), "CRUNAWAY.COM");
    drive.Write("HELD.DAT", "data");
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::Session s(OnDrive(drive, program));
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        s.TypeLine("CRUNAWAY HELD.DAT");
        ASSERT_TRUE(s.WaitFor("RUNNING\r\n")) << s.Output();
        ASSERT_TRUE(HoldsOpen(s.Pid(), "HELD.DAT"));

        for (int press = 0; press < 3; ++press) {
            if (press > 0) std::this_thread::sleep_for(1500ms);
            s.Press(Key::CtrlC);
        }
        EXPECT_EQ(s.Settle(500ms), "") << s.Output();
        ASSERT_TRUE(s.Running());

        // Quick presses, apart as a user's are (two signals that come at
        // once are one), until the program has ended: at the latest the
        // third of them.
        s.MarkEnd();
        bool ended = false;
        for (int press = 0; press < 3 && !ended; ++press) {
            std::this_thread::sleep_for(150ms);
            s.Press(Key::CtrlC);
            ended = s.WaitFor("^C\r\n", 300ms);
        }
        ASSERT_TRUE(ended || s.WaitFor("^C\r\n")) << s.Output();
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        EXPECT_FALSE(HoldsOpen(s.Pid(), "HELD.DAT"));
        s.Settle(500ms);
        s.TypeLine("EXIT");
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    }
}

// CTRACE makes, writes, closes, opens and reads T.DAT to its end, opens a
// missing file and writes a letter through the BIOS. The name bytes of the
// missing file outside 20h-7Eh, and its backslash, are written as escapes:
// a line stays one printable line.
TEST(SystemCallTrace, OneLinePerCallWithTheFcbAndTheResult) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("CTRACE.COM"), "CTRACE.COM");
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::TempFolder logs;
        pty::Options options = OnDrive(drive, program, {"/C", "CTRACE"});
        options.env["CPM_TRACE"] = logs / "trace.log";
        pty::Session s(options);
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        std::string trace = logs.Read("trace.log");
        // The return address, the call, its input, "->", A and (for the
        // file functions) the FCB's fields after the call.
        const char* expected[] = {
            "0108 BDOS 22 make file: DE=0151 A:T.DAT EX=00 S2=00 CR=00 -> A=00 .* EX=00 S2=00 CR=00",
            "0110 BDOS 21 write sequential: DE=0151 A:T.DAT EX=00 S2=00 CR=00 DMA=0080 -> A=00 .* CR=01",
            "0118 BDOS 16 close file: DE=0151 A:T.DAT EX=00 S2=00 CR=01 -> A=00 .*",
            "0127 BDOS 15 open file: DE=0151 A:T.DAT EX=00 S2=00 CR=00 -> A=00 .*",
            "012F BDOS 20 read sequential: DE=0151 A:T.DAT EX=00 S2=00 CR=00 DMA=0080 -> A=00 .* CR=01",
            "0137 BDOS 20 read sequential: DE=0151 A:T.DAT EX=00 S2=00 CR=01 DMA=0080 -> A=01 .* CR=01",
            "013F BDOS 16 close file: DE=0151 A:T.DAT .* -> A=00 .*",
            "0147 BDOS 15 open file: DE=0175 N\\\\x5C\\\\x0ASU\\\\xC3H\\.DAT EX=00 S2=00 CR=00 -> A=FF .*",
            "014C BIOS 4 CONOUT: C=41 -> .*",
            "0151 BDOS 0 system reset: -> end of program",
        };
        std::istringstream lines(trace);
        std::string line;
        for (const char* pattern : expected) {
            ASSERT_TRUE(std::getline(lines, line)) << trace;
            EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line << "\nexpected: " << pattern;
        }
        EXPECT_FALSE(std::getline(lines, line)) << trace;
    }
}

// A trace file that cannot be opened at once (a missing folder, a FIFO that
// nobody reads): one line says so, the program runs.
TEST(SystemCallTrace, AFileThatCannotBeOpenedIsReportedOnce) {
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO without a reader" : "missing folder");
        pty::TempFolder drive;
        drive.CopyIn(pty::TestProgram("CTRACE.COM"), "CTRACE.COM");
        pty::Options options = OnDrive(drive, MARLIN_PATH, {"/C", "CTRACE"});
        options.env["CPM_TRACE"] = drive / (fifo ? "trace.fifo" : "missing/trace.log");
        if (fifo) {
            ASSERT_EQ(mkfifo(options.env["CPM_TRACE"].c_str(), 0600), 0);
        }
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor("kann nicht ge\x94" "ffnet werden")) << s.Output();
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        EXPECT_TRUE(drive.Exists("T.DAT"));
    }
}
