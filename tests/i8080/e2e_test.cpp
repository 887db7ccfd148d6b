// minnow runs the 8080 preliminary exerciser from the shared CP/M folder;
// both programs honour the speed limit CPM_MHZ.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/pty_session.h"

namespace {

TEST(MinnowE2e, PreliminaryExerciserPasses) {
    std::string program = pty::SharedProgram("8080PRE.COM");
    if (program.empty()) GTEST_SKIP() << "no 8080PRE.COM in " SHARED_CPM_DIR;
    for (const char* cpu : {"DESIGN", "EXACT"}) {
        pty::TempFolder folder;
        folder.CopyIn(program, "8080PRE.COM");
        pty::Options options;
        options.program = MINNOW_PATH;
        options.args = {"/C", "8080PRE"};
        options.workingDirectory = folder.Path();
        options.env = {{"CPM_CPU", cpu}};
        pty::Session session(options);
        EXPECT_TRUE(session.WaitFor("8080 Preliminary tests complete")) << cpu << session.Output();
        EXPECT_EQ(session.WaitExit(), 1) << session.Output();
    }
}

// Seconds between START and DONE of CLOCKLOOP (a million T-states), or -1.
double RunClockLoop(const char* program, const char* mhz, std::string* output, const char* cpu = "DESIGN") {
    pty::TempFolder folder;
    folder.CopyIn(CPM_PROGRAMS_DIR "/CLOCKLOOP.COM", "CLOCKLP.COM");
    pty::Options options;
    options.program = program;
    options.args = {"/C", "CLOCKLP"};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}, {"CPM_CPU", cpu}};
    if (mhz) options.env["CPM_MHZ"] = mhz;
    else options.unsetEnv = {"CPM_MHZ"};
    pty::Session session(options);
    double seconds = -1;
    if (session.WaitFor("START", std::chrono::seconds(20))) {
        auto start = std::chrono::steady_clock::now();
        if (session.WaitFor("DONE", std::chrono::seconds(60)))
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    session.WaitExit(std::chrono::seconds(20));
    *output = session.Output();
    return seconds;
}

// Not a timing measurement (the benchmark has that): only that the limit
// takes effect, with wide bounds for a loaded machine.
TEST(SpeedLimit, OneMegahertzTakesAboutASecondForAMillionTStates) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        for (const char* cpu : {"DESIGN", "EXACT"}) {
            std::string output;
            double limited = RunClockLoop(program, "1", &output, cpu);
            EXPECT_GE(limited, 0.8) << program << " " << cpu << output;
            EXPECT_LE(limited, 5.0) << program << " " << cpu << output;
            double full = RunClockLoop(program, nullptr, &output, cpu);
            EXPECT_GE(full, 0) << output;
            EXPECT_LT(full, 0.5) << program << " " << cpu << output;
        }
    }
}

// A value that is no clock: one line says so and the program runs unlimited.
TEST(SpeedLimit, InvalidValueIsReportedAndIgnored) {
    for (const char* value : {"schnell", "0", "-4", "4MHz", "5000", "0x10", "nan"}) {
        std::string output;
        double seconds = RunClockLoop(MINNOW_PATH, value, &output);
        EXPECT_NE(output.find("CPM_MHZ erlaubt nur"), std::string::npos) << value << output;
        EXPECT_GE(seconds, 0) << value << output;
        EXPECT_LT(seconds, 0.5) << value << output;
    }
    // A decimal comma is a clock; an empty value is no setting at all.
    std::string output;
    EXPECT_GE(RunClockLoop(MINNOW_PATH, "2,5", &output), 0.3) << output;
    EXPECT_EQ(output.find("CPM_MHZ"), std::string::npos) << output;
    RunClockLoop(MARLIN_PATH, "", &output);
    EXPECT_EQ(output.find("CPM_MHZ"), std::string::npos) << output;
}

// Ctrl-C ends a program on a slow clock at once: the sleep does not hold it.
TEST(SpeedLimit, ControlCEndsAProgramOnASlowClock) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        pty::TempFolder folder;
        folder.CopyIn(CPM_PROGRAMS_DIR "/LSPIN.COM", "LSPIN.COM");
        pty::Options options;
        options.program = program;
        options.args = {"/C", "LSPIN", "X.DAT"};
        options.workingDirectory = folder.Path();
        options.env = {{"CPM_DRIVE_A", folder.Path()}, {"CPM_MHZ", "0,05"}, {"BREAK", "ON"}};
        pty::Session session(options);
        ASSERT_TRUE(session.WaitFor("SPINNING", std::chrono::seconds(30))) << session.Output();
        session.Press(pty::Key::CtrlC);
        EXPECT_TRUE(session.WaitFor("^C", std::chrono::seconds(5))) << session.Output();
        EXPECT_EQ(session.WaitExit(std::chrono::seconds(10)), 1) << session.Output();
    }
}

}  // namespace
