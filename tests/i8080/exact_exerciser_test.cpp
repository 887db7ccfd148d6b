// The 8080 exercisers on the exact variant (the default): every group of
// 8080EX1 gives the chip's own CRC.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "harness.h"

using namespace i8080test;

namespace {

// Passes i8080ExactCore explicitly, so the exact variant runs whatever I8080_TESTED_CORE names for
// this build.
TEST(I8080ExactExercisers, PreliminaryTestPasses) {
    if (!LoadComProgram(SHARED_CPM_DIR "/8080PRE.COM")) GTEST_SKIP() << "no 8080PRE.COM in " SHARED_CPM_DIR;
    std::string output = RunComProgram(i8080ExactCore);
    EXPECT_NE(output.find("8080 Preliminary tests complete"), std::string::npos) << output;
}

TEST(I8080ExactExercisers, InstructionExerciserPassesEveryGroup) {
    if (!LoadComProgram(SHARED_CPM_DIR "/8080EX1.COM")) GTEST_SKIP() << "no 8080EX1.COM in " SHARED_CPM_DIR;
    std::string output = RunComProgram(i8080ExactCore);
    int groups = 0;
    std::istringstream lines(output);
    // The exerciser ends lines with carriage returns, and only a group's result line contains
    // "...", so each such line counts as one group.
    for (std::string line; std::getline(lines, line, '\r');) {
        if (line.find("...") == std::string::npos) continue;
        ++groups;
        EXPECT_NE(line.find("OK"), std::string::npos) << line;
    }
    // The count catches a run that stops early with every printed group OK.
    EXPECT_EQ(groups, 25) << output;
    EXPECT_NE(output.find("Tests complete"), std::string::npos) << output;
}

}  // namespace
