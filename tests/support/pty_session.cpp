/*
 * Drives a program on a pseudo-terminal for tests and provides scratch folders. Session builds the
 * child's environment and arguments, starts it with forkpty and keeps the master side
 * non-blocking. Type writes keystrokes. ReadSome appends whatever arrives to output_. WaitFor and
 * Settle consume output_ from mark_ onward, so successive waits see only newer text. WaitExit
 * reaps the child once and caches the status, which the destructor checks before killing.
 * TempFolder makes a unique directory and removes it, read-only contents included.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The test process's own environment, copied as the base for the child's.
extern char** environ;

namespace pty {

// Sequences as an xterm sends them, matching the TERM that Session sets; F1 to F4 use the ESC O
// form. A value outside the switch gives an empty string, so nothing is typed.
std::string KeyBytes(Key key) {
    switch (key) {
        case Key::Enter: return "\r";
        case Key::Escape: return "\x1b";
        case Key::Backspace: return "\x7f";
        case Key::Tab: return "\t";
        case Key::CtrlC: return "\x03";
        case Key::CtrlZ: return "\x1a";
        case Key::CtrlS: return "\x13";
        case Key::CtrlQ: return "\x11";
        case Key::F1: return "\x1bOP";
        case Key::F2: return "\x1bOQ";
        case Key::F3: return "\x1bOR";
        case Key::F4: return "\x1bOS";
        case Key::F5: return "\x1b[15~";
        case Key::F6: return "\x1b[17~";
        case Key::F7: return "\x1b[18~";
        case Key::F8: return "\x1b[19~";
        case Key::F9: return "\x1b[20~";
        case Key::F10: return "\x1b[21~";
        case Key::Up: return "\x1b[A";
        case Key::Down: return "\x1b[B";
        case Key::Right: return "\x1b[C";
        case Key::Left: return "\x1b[D";
        case Key::Home: return "\x1b[H";
        case Key::End: return "\x1b[F";
        case Key::PageUp: return "\x1b[5~";
        case Key::PageDown: return "\x1b[6~";
        case Key::Insert: return "\x1b[2~";
        case Key::Delete: return "\x1b[3~";
    }
    return "";
}

Session::Session(const Options& options) {
    // Build the child's environment before forking.
    std::map<std::string, std::string> env;
    // Each entry is split at its first '='; entries without one are dropped.
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    // Order matters: the fixed defaults come first, then unsetEnv removes names, then options.env
    // overrides. A test can therefore remove or replace LC_ALL or TERM.
    env["LC_ALL"] = "C";
    env["TERM"] = "xterm";
    env.erase("NO_COLOR");
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.env) env[name] = value;
    // CP850 is the default only when LC_ALL is still C and the test gave no CPM_CHARSET.
    if (env.count("LC_ALL") && env["LC_ALL"] == "C" && !env.count("CPM_CHARSET")) env["CPM_CHARSET"] = "CP850";
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into envStrings, which must stay alive until execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // argv[0] is also the path given to execve, so the program is not looked up in PATH.
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    struct winsize size {};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    // The child gets the pty as its controlling terminal with the window size from options.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        // 126 marks a failed setup in the child and 127 a failed exec; WaitExit reports these as
        // exit codes.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        if (!options.stdoutFile.empty()) {
            int fd = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
            close(fd);
        }
        if (!options.stderrFile.empty()) {
            int fd = open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            close(fd);
        }
        // Restores default Ctrl-C handling so an ignored SIGINT in the test process does not carry
        // into the program.
        signal(SIGINT, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Non-blocking, so ReadSome's read loop ends on EAGAIN instead of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Session::~Session() {
    // Only a child not yet reaped is killed, and it is waited for so it does not linger.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) close(master_);
}

void Session::Type(std::string_view bytes) {
    while (!bytes.empty()) {
        // When the pty is full, reading the child's output lets it go on and drain input. Other
        // errors drop the rest of the bytes.
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                ReadSome(10ms);
                continue;
            }
            return;
        }
        bytes.remove_prefix(size_t(n));
    }
}

void Session::Press(Key key) { Type(KeyBytes(key)); }

void Session::TypeLine(std::string_view text) {
    Type(text);
    Press(Key::Enter);
}

// One poll for up to the timeout, then reads until nothing is left. Returns true only if at least
// one byte arrived.
bool Session::ReadSome(std::chrono::milliseconds timeout) {
    if (eof_) return false;
    struct pollfd p {master_, POLLIN, 0};
    int r = poll(&p, 1, int(timeout.count()));
    if (r <= 0) return false;
    char buffer[4096];
    bool any = false;
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, size_t(n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno != EAGAIN)) eof_ = true;  // EIO: the child closed the terminal
        break;
    }
    return any;
}

bool Session::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The search starts at mark_, and a match moves mark_ past it, so one piece of text
        // satisfies only one wait.
        size_t at = output_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        // End of file stops the wait early even with time left.
        if (now >= deadline || eof_) return false;
        ReadSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
}

std::string Session::Settle(std::chrono::milliseconds quiet) {
    // Reads until a whole quiet period passes with no output, then returns everything after mark_.
    while (ReadSome(quiet)) {
    }
    std::string result = output_.substr(mark_);
    mark_ = output_.size();
    return result;
}

int Session::WaitExit(std::chrono::milliseconds timeout) {
    if (status_ >= 0) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st;
        // WNOHANG checks without blocking; output is read meanwhile so a child writing to a full
        // pty can still finish.
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            while (ReadSome(20ms)) {
            }
            // A signal death is reported as 128 plus the signal, as a shell does; SIGKILL gives
            // 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        // On timeout status_ stays -1, so a later call waits again and the destructor still kills
        // the child.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        if (!ReadSome(20ms)) usleep(5000);
    }
}

// A zero timeout makes one check.
bool Session::Running() { return WaitExit(0ms) < 0; }

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cpmtest.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, giving the folder's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Read-only files and folders must not keep the tree alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(std::string_view name, std::string_view bytes) const {
    // An existing file is truncated.
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TempFolder::Read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    // A missing file gives an empty string, the same as an empty file.
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempFolder::Exists(std::string_view name) const { return std::filesystem::exists(*this / name); }

void TempFolder::MakeFolder(std::string_view name) const { std::filesystem::create_directories(*this / name); }

void TempFolder::CopyIn(const std::string& sourcePath, std::string_view name) const {
    std::filesystem::copy_file(sourcePath, *this / name, std::filesystem::copy_options::overwrite_existing);
    // Owner read and write are added so a read-only source can still be changed or removed in the
    // folder.
    std::filesystem::permissions(*this / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// Without CPM_PROGRAMS_DIR at build time, the bare name is resolved against the current directory.
std::string TestProgram(std::string_view name) {
#ifdef CPM_PROGRAMS_DIR
    return std::string(CPM_PROGRAMS_DIR) + "/" + std::string(name);
#else
    return std::string(name);
#endif
}

// Empty when SHARED_CPM_DIR is undefined or the file is not there; the void cast keeps name used
// in both builds.
std::string SharedProgram(std::string_view name) {
#ifdef SHARED_CPM_DIR
    std::string path = std::string(SHARED_CPM_DIR) + "/" + std::string(name);
    if (std::filesystem::exists(path)) return path;
#endif
    (void)name;
    return {};
}

}  // namespace pty
