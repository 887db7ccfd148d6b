// A started emulator on a temporary drive A: (and optionally B:), for the
// start-up and command-loop tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/pty_session.h"

namespace e2e {

using namespace std::chrono_literals;

inline const std::string kDefaultPrompt = "(A:\\)";

inline pty::Options WithArgs(std::vector<std::string> args) {
    pty::Options options;
    options.args = std::move(args);
    return options;
}
inline pty::Options WithEnv(std::map<std::string, std::string> env) {
    pty::Options options;
    options.env = std::move(env);
    return options;
}
inline pty::Options WithProgram(const std::string& program, std::map<std::string, std::string> env = {}) {
    pty::Options options;
    options.program = program;
    options.env = std::move(env);
    return options;
}

struct Emulator {
    pty::TempFolder driveA;
    pty::TempFolder driveB;
    std::unique_ptr<pty::Session> session;

    // Copies an assembled test program to drive A: (or B:).
    void AddProgram(const std::string& name, bool onB = false) {
        (onB ? driveB : driveA).CopyIn(pty::TestProgram(name), name);
    }

    pty::Session& Start(pty::Options options = {}) {
        options.env.emplace("CPM_DRIVE_A", driveA.Path());
        options.env.emplace("CPM_DRIVE_B", driveB.Path());
        if (options.workingDirectory.empty()) options.workingDirectory = driveA.Path();
        for (const char* name : {"CCP-PROMPT", "DEB-PROMPT", "DEBUG", "BREAK", "ASCII_SIZE"}) {
            if (!options.env.count(name)) options.unsetEnv.push_back(name);
        }
        session = std::make_unique<pty::Session>(options);
        return *session;
    }

    // Starts with the default settings and waits for the first prompt.
    pty::Session& StartAtPrompt(pty::Options options = {}, const std::string& prompt = kDefaultPrompt) {
        pty::Session& s = Start(std::move(options));
        EXPECT_TRUE(s.WaitFor(prompt)) << s.Output();
        return s;
    }
};

}  // namespace e2e
