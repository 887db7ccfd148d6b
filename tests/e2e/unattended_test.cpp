// The emulator in scripts: --help and --version through a pipe, and
// unattended runs (/B) with standard input and output as pipes, their line
// ends and their exit statuses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"

namespace {

using e2e::Emulator;
using namespace std::chrono_literals;

struct PipeRun {
    int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
    std::string out, err;
};

// Runs program with args in folder, input on a pipe as standard input and
// standard output and error on pipes; no terminal anywhere.
PipeRun RunPiped(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                 const std::string& folder, std::map<std::string, std::string> env = {}) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    env.emplace("CPM_DRIVE_A", folder);
    env.emplace("LC_ALL", "C");
    if (env["LC_ALL"] == "C") env.emplace("CPM_CHARSET", "CP850");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the refusal could not even reach one
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(120);
        for (const char* name : {"CCP-PROMPT", "DEB-PROMPT", "DEBUG", "BREAK", "ASCII_SIZE", "NO_COLOR"})
            unsetenv(name);
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    close(in[1]);

    PipeRun run;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    if (open > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
    }
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(HelpAndVersion, AnsweredThroughAPipeWithStatus0) {
    pty::TempFolder folder;
    for (const char* ask : {"--help", "-h", "-?", "/?"}) {
        PipeRun run = RunPiped(MARLIN_PATH, {ask}, "", folder.Path());
        EXPECT_EQ(run.status, 0) << ask;
        for (const char* part : {"/C Befehl", "/K Befehl", "/B", "CPM_DRIVE_A", "CPM_TRACE", "man marlin"})
            EXPECT_NE(run.out.find(part), std::string::npos) << ask << ": " << part << "\n" << run.out;
        EXPECT_EQ(run.out.find("Umleitung"), std::string::npos) << run.out;
    }
    PipeRun minnowHelp = RunPiped(MINNOW_PATH, {"--help"}, "", folder.Path());
    EXPECT_EQ(minnowHelp.status, 0);
    EXPECT_NE(minnowHelp.out.find("minnow /C Befehl"), std::string::npos) << minnowHelp.out;
    EXPECT_NE(minnowHelp.out.find("Intel 8080"), std::string::npos) << minnowHelp.out;

    struct {
        const char* program;
        const char* expected;
    } versions[] = {{MARLIN_PATH, "marlin 2."}, {MINNOW_PATH, "minnow 2."}};
    for (auto& v : versions) {
        PipeRun run = RunPiped(v.program, {"--version"}, "", folder.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find(v.expected), 0u) << run.out;
    }
    EXPECT_NE(RunPiped(MARLIN_PATH, {"--version"}, "", folder.Path()).out.find("Prozessor: Z80"), std::string::npos);
    EXPECT_NE(RunPiped(MINNOW_PATH, {"--version"}, "", folder.Path()).out.find("Prozessor: Intel 8080"),
              std::string::npos);
}

TEST(HelpAndVersion, UnknownArgumentsPointToHelp) {
    Emulator emulator;
    pty::Session& s = emulator.Start(e2e::WithArgs({"--hilfe"}));
    ASSERT_TRUE(s.WaitFor("SYS1003")) << s.Output();
    ASSERT_TRUE(s.WaitFor("\r\nAufruf und Einstellungen: marlin --help\r\n")) << s.Output();
    ASSERT_TRUE(s.WaitFor(e2e::kDefaultPrompt)) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1);
}

// Exit statuses and output of unattended runs with the assembled test
// programs.
TEST(UnattendedRun, ExitStatusesTellSuccessFromFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* shown;
    } cases[] = {
        {"command ran", {"/B", "/C", "LGREET"}, "", 0, "GREETINGS\r\n"},
        {"lower-case option", {"/b", "/c", "lgreet"}, "", 0, "GREETINGS\r\n"},
        {"no such program", {"/B", "/C", "NOSUCH"}, "", 2, "SYS1041"},
        {"text after a drive word", {"/B", "/C", "A:", "X"}, "", 2, "SYS1003"},
        {"program too big", {"/B", "/C", "BIG"}, "", 2, "Programm zu gro\xE1"},
        {"bad start arguments", {"/B", "X"}, "", 2, "marlin --help"},
        {"lines from the input, EXIT", {"/B"}, "LGREET\nEXIT\n", 0, "GREETINGS"},
        {"a failure stays in the status", {"/B"}, "NOSUCH\nLGREET\nEXIT\n", 2, "GREETINGS"},
        {"end of input at the prompt", {"/B", "/K", "LGREET"}, "ECHO more\n", 0, "more"},
        {"end of input in a waiting program", {"/B", "/C", "WAITKEY"}, "", 3, "WAITING"},
        {"a polling program gets its key", {"/B", "/C", "WAITKEY"}, "x\n", 0, "GOT KEY"},
    };
    for (const Case& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LGREET.COM");
        emulator.AddProgram("WAITKEY.COM");
        emulator.driveA.Write("BIG.COM", std::string(0xFD01, '\0'));
        PipeRun run = RunPiped(MARLIN_PATH, c.args, c.input, emulator.driveA.Path());
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.name << "\n" << run.out;
        // No banner, no refusal, no escape sequences.
        EXPECT_EQ(run.out.find("OS/2 - Version"), std::string::npos) << c.name;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << c.name;
        EXPECT_EQ(run.err.empty(), c.status != 3) << c.name << ": " << run.err;
    }
}

TEST(UnattendedRun, EveryLineEndEndsALine) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        pty::TempFolder folder;
        std::string input = std::string("ECHO eins") + end + "ECHO zwei" + end + "EXIT" + end;
        PipeRun run = RunPiped(MINNOW_PATH, {"/B"}, input, folder.Path());
        EXPECT_EQ(run.status, 0) << run.out;
        // Each line is read once: no empty command between CR and LF.
        EXPECT_NE(run.out.find("ECHO eins\r\neins\r\n\r\n(A:\\)ECHO zwei\r\nzwei\r\n\r\n(A:\\)EXIT"),
                  std::string::npos)
            << testing::PrintToString(run.out);
    }
}

TEST(UnattendedRun, StatusLinesStayEmptyAndTextIsUtf8) {
    pty::TempFolder folder;
    PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/K", "ECHO", "gr\xC3\xBC\xC3\x9F"}, "EXIT\n", folder.Path(),
                           {{"CCP-PROMPT", "$I[$P]"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("gr\xC3\xBC\xC3\x9F\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[A:\\]EXIT"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST(UnattendedRun, WithoutTheOptionPipesAreStillRefused) {
    pty::TempFolder folder;
    PipeRun run = RunPiped(MARLIN_PATH, {"/C", "ECHO", "x"}, "", folder.Path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
}

// Real programs from the shared folder in a pipeline.
bool CopyShared(const pty::TempFolder& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string path = pty::SharedProgram(name);
        if (path.empty()) return false;
        folder.CopyIn(path, name);
    }
    return true;
}

TEST(UnattendedRealPrograms, MbasicComputesFromAPipe) {
    for (const char* end : {"\r", "\n"}) {
        pty::TempFolder folder;
        if (!CopyShared(folder, {"MBASIC.COM"})) GTEST_SKIP() << "no shared CP/M programs";
        std::string input = std::string("PRINT 6*7") + end + "SYSTEM" + end;
        PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/C", "MBASIC"}, input, folder.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(" 42 "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Syntax error"), std::string::npos) << run.out;
    }
}

TEST(UnattendedRealPrograms, MbasicWaitingAtTheEndOfInputEndsWithStatus3) {
    pty::TempFolder folder;
    if (!CopyShared(folder, {"MBASIC.COM"})) GTEST_SKIP() << "no shared CP/M programs";
    PipeRun run = RunPiped(MINNOW_PATH, {"/B", "/C", "MBASIC"}, "PRINT 2+2\n", folder.Path());
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find(" 4 \r\nOk"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Eingabe zu Ende"), std::string::npos) << run.err;
}

TEST(UnattendedRealPrograms, AssemblerInAPipelineWritesItsHexFile) {
    pty::TempFolder folder;
    if (!CopyShared(folder, {"ASM.COM", "HELLO.ASM"})) GTEST_SKIP() << "no shared CP/M programs";
    PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/C", "ASM", "HELLO"}, "", folder.Path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("END OF ASSEMBLY"), std::string::npos) << run.out;
    EXPECT_TRUE(folder.Exists("HELLO.HEX"));
    EXPECT_NE(folder.Read("HELLO.HEX").find(":0000000000"), std::string::npos);
}

}  // namespace
