// Helpers for the end-to-end tests of the built-in commands and batch jobs:
// a temporary drive A:, a one-shot run with /C, and an interactive session
// that types a line and collects what it wrote up to the next prompt.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "tests/support/pty_session.h"

namespace commands_e2e {

using namespace std::chrono_literals;

// Drive A: is the folder, which is also the working directory, so the prompt
// is (A:\).
inline pty::Options OptionsFor(const pty::TempFolder& folder) {
    pty::Options options;
    options.workingDirectory = folder.Path();
    options.env["CPM_DRIVE_A"] = folder.Path();
    options.unsetEnv = {"CCP-PROMPT", "DEBUG", "BREAK", "ASCII_SIZE", "COMSPEC", "CPM_DRIVE_B"};
    return options;
}

// Runs one command with /C and returns everything the emulator wrote.
inline std::string RunOnce(const pty::TempFolder& folder, const std::string& command,
                           pty::Options options = {}) {
    if (options.workingDirectory.empty()) options = OptionsFor(folder);
    options.args = {"/C", command};
    pty::Session session(options);
    int status = session.WaitExit(20s);
    EXPECT_EQ(status, 1) << command << "\n" << session.Output();
    return session.Output();
}

// Types a line and returns what was written up to the next prompt (the echo
// of the line included, the prompt not).
inline std::string Command(pty::Session& session, const std::string& line,
                           const std::string& prompt = "(A:\\)") {
    size_t start = session.Output().size();
    session.TypeLine(line);
    EXPECT_TRUE(session.WaitFor(prompt, 20s)) << line << "\n" << session.Output().substr(start);
    std::string written = session.Output().substr(start);
    size_t end = written.rfind(prompt);
    return end == std::string::npos ? written : written.substr(0, end);
}

// A temporary folder on a file system of its own with little room (a tmpfs
// of `kilobytes`), for running out of space. Mounting needs root; callers
// skip when Mounted() is false.
class SmallDisk {
public:
    explicit SmallDisk(unsigned kilobytes) {
        std::string options = "size=" + std::to_string(kilobytes) + "k";
        mounted_ = mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const pty::TempFolder& Folder() const { return folder_; }

private:
    pty::TempFolder folder_;
    bool mounted_ = false;
};

// Sets a file's last-write time to a local date and time.
inline void SetWriteTime(const std::string& path, int year, int month, int day, int hour, int minute,
                         int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

inline time_t WriteTime(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return info.st_mtime;
}

inline void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

}  // namespace commands_e2e
