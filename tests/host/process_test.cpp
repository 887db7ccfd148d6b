// The host layer's file rules seen from whole emulators in unattended runs
// (/B, pipes): two processes on one folder, and case twins under ED.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

// marlin /B in a folder, its standard input a pipe held open until
// CloseInput, its output (standard output and error) gathered as it comes.
class PipedEmulator {
public:
    PipedEmulator(const std::string& folder, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            if (chdir(folder.c_str()) != 0) _exit(120);
            for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("CPM_DRIVE_") + letter).c_str());
            setenv("CPM_DRIVE_A", folder.c_str(), 1);
            setenv("LC_ALL", "C", 1);
            std::vector<char*> argv{const_cast<char*>(MARLIN_PATH), const_cast<char*>("/B")};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(MARLIN_PATH, argv.data());
            _exit(121);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    PipedEmulator(const PipedEmulator&) = delete;
    PipedEmulator& operator=(const PipedEmulator&) = delete;
    ~PipedEmulator() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }

    void Send(const std::string& text) { EXPECT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size())); }
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // Reads until text has come (true), the output ends or the time is up.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (text_.find(text) == std::string::npos) {
            if (ended_ || std::chrono::steady_clock::now() > deadline) return false;
            ReadSome();
        }
        return true;
    }
    // The exit status once the output has ended (-1: it had to be killed).
    int Finish() {
        CloseInput();
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ended_ && std::chrono::steady_clock::now() < deadline) ReadSome();
        int status = 0;
        if (!ended_) kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (!ended_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Output() const { return text_; }

private:
    void ReadSome() {
        struct pollfd poller = {output_, POLLIN, 0};
        if (poll(&poller, 1, 100) <= 0) return;
        char buffer[4096];
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) ended_ = true;
        else text_.append(buffer, size_t(got));
    }

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string text_;
    bool ended_ = false;
};

std::string Contents(const pty::TempFolder& folder, const char* name) { return folder.Read(name); }

// A file of 128-byte records as runs of the letter that fills each record
// ("4000 x A"; "?" for a record of mixed or other bytes).
std::string Records(const std::string& bytes) {
    std::string text;
    char last = 0;
    size_t run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(run) + " x " + last;
    };
    for (size_t at = 0; at < bytes.size(); at += 128) {
        std::string record = bytes.substr(at, 128);
        char letter = record.size() == 128 && record == std::string(128, record[0]) && record[0] != 0 ? record[0]
                      : record.find_first_not_of('\0') == std::string::npos                        ? '0'
                                                                                                     : '?';
        if (letter != last) {
            flush();
            last = letter;
            run = 0;
        }
        ++run;
    }
    flush();
    return text;
}

}  // namespace

// The scenario: A makes SHARED.DAT and writes 4,000 records; B,
// started while A still has the file open, makes the same file. B's make
// fails (as it would inside one emulator) and A's file stays whole; once A
// has closed it, B may make it.
TEST(TwoEmulators, TheSecondMakeOfAFileTheFirstHoldsFails) {
    pty::TempFolder folder;
    folder.CopyIn(pty::TestProgram("SHARE.COM"), "SHARE.COM");
    PipedEmulator first(folder.Path(), {"/C", "SHARE A"});
    ASSERT_TRUE(first.WaitFor("A WROTE")) << first.Output();
    std::this_thread::sleep_for(500ms);

    PipedEmulator second(folder.Path(), {"/C", "SHARE B"});
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_NE(second.Output().find("B REFUSED"), std::string::npos) << second.Output();
    EXPECT_EQ(second.Output().find("B WROTE"), std::string::npos) << second.Output();

    first.Send("\n");
    EXPECT_TRUE(first.WaitFor("A CLOSED")) << first.Output();
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(Records(Contents(folder, "SHARED.DAT")), "4000 x A");

    PipedEmulator again(folder.Path(), {"/C", "SHARE B"});
    EXPECT_EQ(again.Finish(), 0);
    EXPECT_NE(again.Output().find("B CLOSED"), std::string::npos) << again.Output();
    EXPECT_EQ(Records(Contents(folder, "SHARED.DAT")), "100 x B");
}

// ED FOO.TXT with Foo.txt and foo.TXT beside each other: ED's renames of
// the twins fail, so both stay as they were and the edit waits in FOO.$$$;
// the end of ED names the twins (ED itself says nothing), DIR shows the name
// once and the built-ins name the twins.
TEST(CaseTwins, AnEditUnderEdIsNeverLost) {
    std::string ed = pty::SharedProgram("ED.COM");
    if (ed.empty()) GTEST_SKIP() << "the shared CP/M programs are not available";
    pty::TempFolder folder;
    folder.CopyIn(ed, "ED.COM");
    folder.Write("Foo.txt", "first\r\n");
    folder.Write("foo.TXT", "second\r\n");
    folder.Write("BAR.TXT", "bar\r\n");
    PipedEmulator run(folder.Path(), {});
    run.Send("ED FOO.TXT\r#A\rB\rIadded\x1a\rE\r");
    run.Send("DIR FOO.*\rERA FOO.TXT\rREN FOO.TXT NEW.TXT\rCOPY BAR.TXT FOO.TXT\rTYPE FOO.TXT\rEXIT\r");
    // 4: the built-in commands on the twins failed.
    EXPECT_EQ(run.Finish(), 4) << run.Output();
    const std::string& out = run.Output();

    EXPECT_EQ(Contents(folder, "Foo.txt"), "first\r\n");
    EXPECT_EQ(Contents(folder, "foo.TXT"), "second\r\n");
    EXPECT_EQ(Contents(folder, "FOO.$$$").substr(0, 12), "ADDEDfirst\r\n");
    EXPECT_FALSE(folder.Exists("FOO.BAK"));

    size_t listing = out.find("(A:\\)DIR FOO.*");
    ASSERT_NE(listing, std::string::npos) << out;
    std::string dir = out.substr(listing, out.find("(A:\\)ERA", listing) - listing);
    EXPECT_EQ(dir.find("FOO      TXT"), dir.rfind("FOO      TXT")) << dir;
    EXPECT_NE(dir.find("FOO      TXT        7"), std::string::npos) << dir;  // the one FOO.TXT opens
    const std::string message = "SYS0052: ";
    size_t count = 0;
    for (size_t at = out.find(message); at != std::string::npos; at = out.find(message, at + 1)) {
        EXPECT_EQ(out.compare(out.find(": ", at + message.size()) + 2, 20, "Foo.txt und foo.TXT."), 0)
            << out.substr(at, 120);
        ++count;
    }
    EXPECT_EQ(count, 4u) << out;  // the end of ED, ERA, REN and COPY
    EXPECT_LT(out.find(message), listing) << "named when ED ends: " << out;
    EXPECT_NE(out.find("(A:\\)TYPE FOO.TXT\r\nfirst\r\n"), std::string::npos) << out;
}
