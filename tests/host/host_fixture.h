// Drives on temporary folders: A: and B: (CPM_DRIVE_A, CPM_DRIVE_B), the
// layer rebuilt from them with the working directory in A:.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/host_testing.h"
#include "tests/support/pty_session.h"

// Each test gets two fresh temporary folders as A: and B:, with the working directory in A: and
// the layer reinitialised from that setup; TearDown undoes all of it.
class HostDrives : public ::testing::Test {
protected:
    pty::TempFolder a, b;

    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        startDirectory_ = here;
        // Clears all 26 drive variables first, so a drive set in the surrounding environment
        // cannot appear beside A: and B:.
        for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("CPM_DRIVE_") + letter).c_str());
        setenv("CPM_DRIVE_A", a.Path().c_str(), 1);
        setenv("CPM_DRIVE_B", b.Path().c_str(), 1);
        StartIn(a.Path());
    }

    void TearDown() override {
        // ADD_FAILURE is used rather than an assertion, so the variables below are still cleared
        // when the directory cannot be restored.
        if (chdir(startDirectory_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << startDirectory_;
        unsetenv("CPM_DRIVE_A");
        unsetenv("CPM_DRIVE_B");
        unsetenv("LC_ALL");
        HostReinitialise();
    }

    // The layer as a fresh start in folder would see it.
    void StartIn(const std::string& folder) {
        ASSERT_EQ(chdir(folder.c_str()), 0) << folder;
        HostReinitialise();
    }

    std::string CurrentDirectory(uint16_t drive = 0) {
        char text[256];
        uint16_t length = sizeof text;
        EXPECT_EQ(DosQCurDir(drive, text, &length), NO_ERROR);
        return text;
    }

    static std::string ReadAll(HFILE handle) {
        std::string text;
        char chunk[256];
        uint16_t got = 0;
        while (DosRead(handle, chunk, sizeof chunk, &got) == NO_ERROR && got > 0) text.append(chunk, got);
        return text;
    }

    // Opens only a file that already exists, since it uses open-if-exists with fail-if-new; the
    // default deny-none mode does not block other opens.
    static APIRET OpenExisting(const char* name, HFILE* handle, uint16_t mode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE) {
        uint16_t action = 0;
        return DosOpen(name, handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, mode);
    }

private:
    std::string startDirectory_;
};
