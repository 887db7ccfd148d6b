// A drive C: on a temporary folder with the current directory WORK below its
// root, for the tests of the library against the real file system.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/host_testing.h"
#include "tests/support/pty_session.h"

class DriveC : public ::testing::Test {
protected:
    // Folders: ROOT/A (drive A:), ROOT/C (drive C:) with WORK, WORK/SUB and
    // the files WORK/A.TXT and TOP.TXT.
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        previousDirectory_ = cwd;
        std::free(cwd);
        folder_.MakeFolder("A");
        folder_.MakeFolder("C");
        folder_.MakeFolder("C/WORK");
        folder_.MakeFolder("C/WORK/SUB");
        folder_.Write("C/WORK/A.TXT", "a");
        folder_.Write("C/TOP.TXT", "top");
        setenv("CPM_DRIVE_A", (folder_ / "A").c_str(), 1);
        setenv("CPM_DRIVE_C", (folder_ / "C").c_str(), 1);
        EnterFolder("C/WORK");
    }
    void TearDown() override {
        unsetenv("CPM_DRIVE_A");
        unsetenv("CPM_DRIVE_C");
        if (chdir(previousDirectory_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previousDirectory_;
        HostReinitialise();
    }
    // Makes a folder below ROOT the working directory and rebuilds the drives.
    void EnterFolder(const std::string& relative) {
        ASSERT_EQ(chdir((folder_ / relative).c_str()), 0) << relative;
        HostReinitialise();
    }

    pty::TempFolder folder_;
    std::string previousDirectory_;
};
