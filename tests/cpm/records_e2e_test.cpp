// A program's records on the host file, byte for byte, at every moment
// another reader could look and after every way a program ends: RECSEEN
// writes SEEN.DAT in steps and waits for a key after each, in marlin and
// minnow at a terminal, while the test reads the host file and runs a
// second emulator on it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/piped_run.h"
#include "tests/support/pty_session.h"

namespace {

// One 128-byte record for each letter ('0' a record of zeros).
std::string Records(const std::string& letters) {
    std::string bytes;
    for (char letter : letters) bytes += std::string(128, letter == '0' ? '\0' : letter);
    return bytes;
}

pty::Options AtTheTerminal(const std::string& emulator, const pty::TempFolder& folder) {
    pty::Options options;
    options.program = emulator;
    options.args = {"/C", "RECSEEN"};
    options.workingDirectory = folder.Path();
    options.env = {{"CPM_DRIVE_A", folder.Path()}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE"};
    return options;
}

// What a second emulator process sees of SEEN.DAT (RECSEEN S).
std::string SecondEmulator(const std::string& emulator, const pty::TempFolder& folder) {
    e2e::PipeRun run = e2e::RunPiped(emulator, {"RECSEEN", "S"}, "", folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

}  // namespace

// Written but not closed, closed, and written again: the host file holds
// every record at once. The program itself sees them through search, file
// size, function 36 and a second FCB; a second emulator sees the size and,
// once the file is closed, the records (while it is open, the first
// emulator's sharing mode keeps it out).
TEST(RecordsOnTheHostFile, AtEveryMomentAnotherReaderCouldLook) {
    for (const std::string emulator : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(emulator);
        pty::TempFolder folder;
        folder.CopyIn(pty::TestProgram("RECSEEN.COM"), "RECSEEN.COM");
        pty::Session s(AtTheTerminal(emulator, folder));

        ASSERT_TRUE(s.WaitFor("00 1>")) << s.Output();
        EXPECT_TRUE(folder.Read("SEEN.DAT") == Records("ABC00F"));
        EXPECT_EQ(SecondEmulator(emulator, folder), "00 06 00 00 00 06 00 00 FF ");

        s.Type("x");
        // search: RC 6; size: 6; 36: record 5; the second FCB reads A B C
        // 0 0 F and the end, then the G written meanwhile; close.
        ASSERT_TRUE(s.WaitFor("x00 06 00 00 00 06 00 00 05 00 00 00 41 42 43 00 00 46 01 00 00 47 00 2>"))
            << s.Output();
        EXPECT_TRUE(folder.Read("SEEN.DAT") == Records("ABC00FG"));
        EXPECT_EQ(SecondEmulator(emulator, folder), "00 07 00 00 00 07 00 00 00 41 42 43 00 00 46 47 01 ");

        s.Type("y");
        ASSERT_TRUE(s.WaitFor("y00 00 3>")) << s.Output();
        EXPECT_TRUE(folder.Read("SEEN.DAT") == Records("ABC00FGH"));
        EXPECT_EQ(SecondEmulator(emulator, folder), "00 08 00 00 00 08 00 00 FF ");

        s.Type("z");
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        EXPECT_TRUE(folder.Read("SEEN.DAT") == Records("ABC00FGH"));
    }
}

// Every way a program ends leaves what it wrote on the host file, also a
// file it never closed, and so does an emulator killed outright.
TEST(RecordsOnTheHostFile, AfterEveryWayAProgramEnds) {
    enum How { kCtrlC, kDebuggerQuit, kKilled, kEndOfInput, kFailedOutput };
    struct Case {
        const char* name;
        How how;
        const char* file;
    } cases[] = {
        {"Ctrl-C", kCtrlC, "ABC00FGH"},
        {"Q in the debugger", kDebuggerQuit, "ABC00FGH"},
        {"the emulator killed (SIGKILL)", kKilled, "ABC00FGH"},
        {"/B, the input ends", kEndOfInput, "ABC00FGH"},
        // The first output fails when it is written, at the first wait.
        {"standard output fails", kFailedOutput, "ABC00F"},
    };
    for (const std::string emulator : {MARLIN_PATH, MINNOW_PATH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(emulator + ": " + c.name);
            pty::TempFolder folder;
            folder.CopyIn(pty::TestProgram("RECSEEN.COM"), "RECSEEN.COM");
            if (c.how == kEndOfInput || c.how == kFailedOutput) {
                e2e::PipeOptions options;
                if (c.how == kFailedOutput) options.stdoutPath = "/dev/full";
                e2e::PipeRun run = e2e::RunPiped(emulator, {"/B", "/C", "RECSEEN"}, "\n\n", folder.Path(), options);
                EXPECT_EQ(run.status, c.how == kEndOfInput ? 3 : 74) << run.err;
            } else {
                pty::Options options = AtTheTerminal(emulator, folder);
                if (c.how == kDebuggerQuit) options.env["DEBUG"] = "ON";
                pty::Session s(options);
                if (c.how == kDebuggerQuit) {
                    ASSERT_TRUE(s.WaitFor("\n->")) << s.Output();
                    s.TypeLine("G");
                }
                ASSERT_TRUE(s.WaitFor("1>")) << s.Output();
                s.Type("x");
                ASSERT_TRUE(s.WaitFor("2>")) << s.Output();
                s.Type("y");
                ASSERT_TRUE(s.WaitFor("3>")) << s.Output();
                if (c.how == kKilled) {
                    kill(s.Pid(), SIGKILL);
                    EXPECT_EQ(s.WaitExit(), 128 + SIGKILL);
                } else {
                    s.Press(pty::Key::CtrlC);
                    if (c.how == kDebuggerQuit) {
                        // The stop comes after the console call, which a key ends.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        s.Type("z");
                        ASSERT_TRUE(s.WaitFor("\n->")) << s.Output();
                        s.TypeLine("Q");
                    }
                    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
                }
            }
            EXPECT_TRUE(folder.Read("SEEN.DAT") == Records(c.file));
        }
    }
}
