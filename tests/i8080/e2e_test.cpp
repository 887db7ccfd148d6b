// minnow runs the 8080 preliminary exerciser from the shared CP/M folder.
#include <gtest/gtest.h>

#include "tests/support/pty_session.h"

namespace {

TEST(MinnowE2e, PreliminaryExerciserPasses) {
    std::string program = pty::SharedProgram("8080PRE.COM");
    if (program.empty()) GTEST_SKIP() << "no 8080PRE.COM in " SHARED_CPM_DIR;
    pty::TempFolder folder;
    folder.CopyIn(program, "8080PRE.COM");
    pty::Options options;
    options.program = MINNOW_PATH;
    options.args = {"/C", "8080PRE"};
    options.workingDirectory = folder.Path();
    pty::Session session(options);
    EXPECT_TRUE(session.WaitFor("8080 Preliminary tests complete")) << session.Output();
    EXPECT_EQ(session.WaitExit(), 1) << session.Output();
}

}  // namespace
