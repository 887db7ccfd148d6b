// ./dev start from a folder of programs: it builds marlin and minnow (here
// already built, so it only checks) and starts marlin in that folder, not
// in the clone. Skipped where the build it would use is not this one, or a
// package would have to be installed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/pty_session.h"

namespace {

TEST(DevStart, StartsMarlinInTheFolderItWasCalledFrom) {
    if (std::string(BUILD_DIR) != std::string(SOURCE_DIR) + "/build")
        GTEST_SKIP() << "this build is not the one ./dev start uses (" << BUILD_DIR << ")";
    pty::TempFolder programs;
    programs.Write("HIERBIN.TXT", "da\r\n");
    std::string command = "cd '" + programs.Path() + "' && MARLIN_DEV_NO_INSTALL=1 '" SOURCE_DIR
                          "/dev' start /B /C 'DIR *.TXT' < /dev/null > out.log 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << programs.Read("out.log");
    if (WEXITSTATUS(status) == 3 && programs.Read("out.log").find("Missing packages") != std::string::npos)
        GTEST_SKIP() << programs.Read("out.log");
    EXPECT_EQ(WEXITSTATUS(status), 0) << programs.Read("out.log");
    EXPECT_NE(programs.Read("out.log").find("HIERBIN"), std::string::npos) << programs.Read("out.log");
}

}  // namespace
