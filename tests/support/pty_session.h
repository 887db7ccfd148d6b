// Drives marlin or minnow through a pseudo-terminal, as a user at a real
// terminal would: start with an environment, a working directory and
// arguments; type bytes and keys; wait for text; read everything written;
// collect the exit status.
//
//   PtySession s({.args = {"/C", "DIR"}, .workingDirectory = dir.Path()});
//   ASSERT_TRUE(s.WaitFor("Datei(en)")) << s.Output();
//   EXPECT_EQ(s.WaitExit(), 1);
//
// By default the child gets LC_ALL=C and, with LC_ALL=C and no CPM_CHARSET
// of the test's own, CPM_CHARSET=CP850, so the screen receives the system's
// code page 850 bytes untranslated ("f\x81r"); set LC_ALL=C.UTF-8 in env
// (or unset LC_ALL) to see UTF-8.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifndef MARLIN_PATH
#define MARLIN_PATH "marlin"
#endif
#ifndef MINNOW_PATH
#define MINNOW_PATH "minnow"
#endif

namespace pty {

using namespace std::chrono_literals;

enum class Key {
    Enter, Escape, Backspace, Tab, CtrlC, CtrlZ, CtrlS, CtrlQ,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
};

// The bytes a terminal (xterm) sends for a key.
std::string KeyBytes(Key key);

struct Options {
    std::string program = MARLIN_PATH;
    std::vector<std::string> args;
    std::string workingDirectory;               // empty: the test's own
    std::map<std::string, std::string> env;     // set or override
    std::vector<std::string> unsetEnv;          // removed from the inherited set
    unsigned short rows = 25, columns = 80;
    // Redirect the child's standard output to this file instead of the
    // terminal (for the refusal test); empty: the terminal.
    std::string stdoutFile;
    // The same for standard error (to tell the system's messages from a
    // program's output).
    std::string stderrFile;
};

class Session {
public:
    explicit Session(const Options& options = {});
    ~Session();  // kills the child if it still runs
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Type(std::string_view bytes);
    void Press(Key key);
    void TypeLine(std::string_view text);  // text, then Enter

    // Waits until text appears in the output after the search mark; on
    // success moves the mark past it. False on timeout or when the child
    // ended without writing it.
    bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = 10s);
    // Reads whatever arrives within the quiet period (no new output for
    // that long) and returns the output after the search mark, moving it.
    std::string Settle(std::chrono::milliseconds quiet = 300ms);

    const std::string& Output() const { return output_; }  // everything so far
    std::string OutputSinceMark() const { return output_.substr(mark_); }
    void MarkEnd() { mark_ = output_.size(); }

    // Exit status (0-255), or -1 on timeout (the child keeps running), or
    // 128 + signal number when killed by a signal.
    int WaitExit(std::chrono::milliseconds timeout = 10s);
    bool Running();
    pid_t Pid() const { return pid_; }
    // The terminal's master side (tcgetattr there reads the terminal's settings).
    int MasterFd() const { return master_; }

private:
    bool ReadSome(std::chrono::milliseconds timeout);

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool eof_ = false;
    std::string output_;
    size_t mark_ = 0;
};

// A temporary folder removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    void Write(std::string_view name, std::string_view bytes) const;
    std::string Read(std::string_view name) const;  // empty when missing
    bool Exists(std::string_view name) const;
    void MakeFolder(std::string_view name) const;
    // Copies a file in (e.g. an assembled test program or a shared CP/M program).
    void CopyIn(const std::string& sourcePath, std::string_view name) const;

private:
    std::string path_;
};

// Path of an assembled test program (NAME.COM in the build) and of a real
// CP/M program beside the repository; the latter is empty when the shared
// folder is absent.
std::string TestProgram(std::string_view name);
std::string SharedProgram(std::string_view name);

}  // namespace pty
