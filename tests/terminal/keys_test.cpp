// Editing keys as WordStar's control keys (CPM_KEYS=WORDSTAR) through
// function 1, function 6 and BIOS CONIN; and a program that polls for a key
// lets the emulator sleep, yet sees the key and Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"

using namespace std::chrono_literals;
using pty::Key;

namespace {

pty::Options KeyIn(const pty::TempFolder& folder, const char* mode, const char* program = MARLIN_PATH) {
    folder.CopyIn(pty::TestProgram("KEYIN.COM"), "KEYIN.COM");
    pty::Options options;
    options.program = program;
    options.args = {"/C", "KEYIN", mode};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "CPM_KEYS", "CPM_TERMINAL"};
    return options;
}

// The hex codes KEYIN showed (after BEREIT; an echoed key stands before the
// blank of each code).
std::vector<std::string> Codes(const std::string& output) {
    std::vector<std::string> codes;
    size_t at = output.find("BEREIT");
    if (at == std::string::npos) return codes;
    std::istringstream words(output.substr(at + 6));
    std::string word;
    bool first = output.size() > at + 6 && output[at + 6] != ' ';
    while (std::getline(words, word, ' ')) {
        if (first) {
            first = false;
            continue;
        }
        if (word.size() >= 2) codes.push_back(word.substr(0, 2));
    }
    return codes;
}

// CPU time (user + system) of a process in seconds, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

TEST(EditingKeys, WordStarControlKeysThroughEveryInputFunction) {
    const std::vector<std::string> expected = {"05", "18", "13", "04", "12", "03", "11", "53",
                                               "11", "44", "16", "07", "51"};
    for (const char* mode : {"1", "6", "B"}) {
        SCOPED_TRACE(mode);
        pty::TempFolder folder;
        pty::Options options = KeyIn(folder, mode);
        options.env["CPM_KEYS"] = "wordstar";
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor("BEREIT")) << s.Output();
        for (Key key : {Key::Up, Key::Down, Key::Left, Key::Right, Key::PageUp, Key::PageDown, Key::Home, Key::End,
                        Key::Insert, Key::Delete})
            s.Press(key);
        s.Type("Q");
        EXPECT_NE(s.WaitExit(), -1) << s.Output();
        EXPECT_EQ(Codes(s.Output()), expected) << s.Output();
    }
}

TEST(EditingKeys, DefaultKeepsTheScanCodePairs) {
    pty::TempFolder folder;
    pty::Session s(KeyIn(folder, "6"));
    ASSERT_TRUE(s.WaitFor("BEREIT")) << s.Output();
    s.Press(Key::Up);
    s.Press(Key::Delete);
    s.Type("Q");
    EXPECT_NE(s.WaitExit(), -1) << s.Output();
    EXPECT_EQ(Codes(s.Output()), (std::vector<std::string>{"E0", "48", "E0", "53", "51"})) << s.Output();
}

// Each way of polling: the process sleeps while the program waits (the
// bound is generous: a spinning loop takes the whole two seconds), and a
// key typed then arrives.
TEST(IdleWait, PollingProgramSleepsAndStillSeesKeys) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        for (const char* mode : {"1", "6", "B"}) {
            SCOPED_TRACE(std::string(program) + " " + mode);
            pty::TempFolder folder;
            pty::Session s(KeyIn(folder, mode, program));
            ASSERT_TRUE(s.WaitFor("BEREIT")) << s.Output();
            std::this_thread::sleep_for(300ms);
            double before = CpuSeconds(s.Pid());
            std::this_thread::sleep_for(2s);
            double used = CpuSeconds(s.Pid()) - before;
            EXPECT_LT(used, 0.5) << "CPU seconds while waiting 2 s";
            s.Type("k");
            ASSERT_TRUE(s.WaitFor(" 6B")) << s.Output();
            s.Type("Q");
            EXPECT_NE(s.WaitExit(), -1) << s.Output();
        }
    }
}

// A program whose state changes between its polls (a count in memory, a
// count in registers) is never held: 200,000 polls held 20 ms each would
// take over an hour.
TEST(IdleWait, WorkBetweenPollsIsNeverHeld) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::TempFolder folder;
        folder.CopyIn(pty::TestProgram("BUSY.COM"), "BUSY.COM");
        pty::Options options;
        options.program = program;
        options.args = {"/C", "BUSY"};
        options.workingDirectory = folder.Path();
        options.env = {{"CPM_DRIVE_A", folder.Path()}};
        pty::Session s(options);
        EXPECT_TRUE(s.WaitFor("FERTIG", 30s)) << s.Output();
        EXPECT_NE(s.WaitExit(), -1);
    }
}

TEST(IdleWait, CtrlCEndsAWaitingProgram) {
    pty::TempFolder folder;
    pty::Options options = KeyIn(folder, "6");
    options.env["BREAK"] = "ON";
    pty::Session s(options);
    ASSERT_TRUE(s.WaitFor("BEREIT")) << s.Output();
    std::this_thread::sleep_for(300ms);
    s.Press(Key::CtrlC);
    EXPECT_TRUE(s.WaitFor("^C")) << s.Output();
    EXPECT_NE(s.WaitExit(), -1) << s.Output();
}

}  // namespace
