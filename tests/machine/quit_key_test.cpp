// Ctrl-\ at a terminal: it stops a running program in the debugger whatever
// DEBUG and BREAK say, also one that waits in BIOS CONIN or never calls the
// console; at the prompt and in the debugger it does nothing; a SIGQUIT
// from another process, and the key in an unattended run, end the emulator
// with the terminal given back and no core dump.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"

using namespace std::chrono_literals;

extern char** environ;

namespace {

const std::string kPrompt = "(A:\\)";
const std::string kQuitKey = "\x1c";
const std::string kStopLine = "Mit Strg+\\ angehalten";

pty::Options AtThePrompt(const pty::TempFolder& drive, const std::string& program) {
    pty::Options options;
    options.program = program;
    options.workingDirectory = drive.Path();
    options.env = {{"CPM_DRIVE_A", drive.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE", "CCP-PROMPT", "DEB-PROMPT", "CPM_TRACE"};
    return options;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HoldsOpen(pid_t pid, const std::string& name) {
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length > 0 && Has(std::string(target, size_t(length)), name)) found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

// QCONIN makes QOPEN.DAT, leaves it open and reads every key through BIOS
// CONIN. Ctrl-\ while it waits there stops it in the debugger (with DEBUG
// and BREAK as they come); G lets it read the next key, Q ends it with its
// file closed. At the prompt and at the debugger's prompt the key does
// nothing.
TEST(QuitKey, StopsAProgramWaitingInConinAndQEndsIt) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("QCONIN.COM"), "QCONIN.COM");
    const std::map<std::string, std::string> settings[] = {{}, {{"BREAK", "ON"}}, {{"DEBUG", "ON"}}};
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        for (const auto& setting : settings) {
            SCOPED_TRACE(program + (setting.empty() ? "" : " with " + setting.begin()->first + " ON"));
            pty::Options options = AtThePrompt(drive, program);
            for (const auto& [name, value] : setting) options.env[name] = value;
            pty::Session s(options);
            ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
            s.Type(kQuitKey);
            EXPECT_EQ(s.Settle(), "") << "at the prompt";
            s.TypeLine("QCONIN");
            if (setting.count("DEBUG")) {
                ASSERT_TRUE(s.WaitFor("->")) << s.Output();
                s.TypeLine("G");
            }
            ASSERT_TRUE(s.WaitFor("READY\r\n")) << s.Output();
            s.Type("a");
            ASSERT_TRUE(s.WaitFor("[a]")) << s.Output();

            std::this_thread::sleep_for(100ms);  // at its next CONIN
            s.Type(kQuitKey);
            ASSERT_TRUE(s.WaitFor(kStopLine)) << s.Output();
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            s.Type(kQuitKey);
            EXPECT_EQ(s.Settle(), "") << "in the debugger";
            s.TypeLine("G");
            s.Settle();
            s.Type("b");
            ASSERT_TRUE(s.WaitFor("[b]")) << s.Output();

            std::this_thread::sleep_for(100ms);
            s.Type(kQuitKey);
            ASSERT_TRUE(s.WaitFor(kStopLine)) << s.Output();
            ASSERT_TRUE(s.WaitFor("->")) << s.Output();
            EXPECT_TRUE(HoldsOpen(s.Pid(), "QOPEN.DAT"));
            s.TypeLine("Q");
            ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
            EXPECT_FALSE(HoldsOpen(s.Pid(), "QOPEN.DAT"));
            s.TypeLine("EXIT");
            EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        }
    }
}

// A program run as `marlin PROG` and ended by Q after Ctrl-\ ends the run
// with 130, as Ctrl-C would (a script's && must not go on); /C at a
// terminal keeps its 1.
TEST(QuitKey, QAfterItEndsTheCommandFormWith130) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("QCONIN.COM"), "QCONIN.COM");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"QCONIN"}, 130}, {{"/C", "QCONIN"}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        pty::Options options = AtThePrompt(drive, MARLIN_PATH);
        options.args = c.args;
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor("READY\r\n")) << s.Output();
        std::this_thread::sleep_for(100ms);  // at its CONIN
        s.Type(kQuitKey);
        ASSERT_TRUE(s.WaitFor(kStopLine)) << s.Output();
        ASSERT_TRUE(s.WaitFor("->")) << s.Output();
        s.TypeLine("Q");
        EXPECT_EQ(s.WaitExit(), c.status) << s.Output();
    }
}

// CRUNAWAY loops without a system call: Ctrl-\ stops it in the debugger
// inside its loop, where Ctrl-C with DEBUG OFF would wait for a console call.
TEST(QuitKey, StopsAProgramThatNeverCallsTheConsole) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("CRUNAWAY.COM"), "CRUNAWAY.COM");
    drive.Write("HELD.DAT", "data");
    for (const std::string program : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(program);
        pty::Session s(AtThePrompt(drive, program));
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        s.TypeLine("CRUNAWAY HELD.DAT");
        ASSERT_TRUE(s.WaitFor("RUNNING\r\n")) << s.Output();
        s.Type(kQuitKey);
        ASSERT_TRUE(s.WaitFor(kStopLine)) << s.Output();
        ASSERT_TRUE(s.WaitFor("->")) << s.Output();
        s.TypeLine("R");
        // The loop is JP 0110h at 0110h.
        EXPECT_TRUE(s.WaitFor("PC=0110")) << s.Output();
        s.TypeLine("Q");
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        EXPECT_FALSE(HoldsOpen(s.Pid(), "HELD.DAT"));
        s.TypeLine("EXIT");
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    }
}

// A SIGQUIT from another process ends the emulator at its prompt with the
// terminal's own settings back; in an unattended run the key (the terminal
// left in its own mode) ends the run too. Neither leaves a core dump: the
// emulator exits with 131 instead of being killed by the signal.
TEST(QuitKey, FromOutsideOrInAnUnattendedRunItEndsTheEmulator) {
    pty::TempFolder drive;
    {
        pty::Session s(AtThePrompt(drive, MARLIN_PATH));
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        kill(s.Pid(), SIGQUIT);
        EXPECT_EQ(s.WaitExit(), 128 + SIGQUIT) << s.Output();
        struct termios settings;
        ASSERT_EQ(tcgetattr(s.MasterFd(), &settings), 0);
        EXPECT_TRUE(settings.c_lflag & ICANON);
        EXPECT_TRUE(settings.c_lflag & ECHO);
    }
    {
        pty::Options options = AtThePrompt(drive, MARLIN_PATH);
        options.args = {"/B"};
        pty::Session s(options);
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        s.Type(kQuitKey);
        EXPECT_EQ(s.WaitExit(), 128 + SIGQUIT) << s.Output();
    }
    // How it ended, seen by its parent: an exit, not the signal.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, drive.Path().c_str());
    char* argv[] = {const_cast<char*>(MARLIN_PATH), const_cast<char*>("/B"), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, MARLIN_PATH, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    std::this_thread::sleep_for(300ms);  // at its prompt, waiting for input
    kill(child, SIGQUIT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(input[1]);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGQUIT);
    }
}

TEST(QuitKey, IsInTheUsageText) {
    pty::Options options;
    options.args = {"--help"};
    pty::Session s(options);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_TRUE(Has(s.Output(), "Strg+\\   h\x84lt ein laufendes Programm im Debugger an")) << s.Output();
}
