// The emulator in scripts: --help and --version through a pipe, and
// unattended runs (/B) with standard input and output as pipes, their line
// ends and their exit statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"
#include "tests/e2e/piped_run.h"

namespace {

using e2e::Emulator;
using namespace std::chrono_literals;

using e2e::PipeRun;
using e2e::RunPiped;

TEST(HelpAndVersion, AnsweredThroughAPipeWithStatus0) {
    pty::TempFolder folder;
    // All four ways of asking for help must answer with status 0 even though standard output is a
    // pipe.
    for (const char* ask : {"--help", "-h", "-?", "/?"}) {
        PipeRun run = RunPiped(MARLIN_PATH, {ask}, "", folder.Path());
        EXPECT_EQ(run.status, 0) << ask;
        for (const char* part : {"/C Befehl", "/K Befehl", "/B", "marlin Programm [Arg...]", "CPM_DRIVE_A", "CPM_TRACE",
                                 "CPM_INPUT", "man marlin"})
            EXPECT_NE(run.out.find(part), std::string::npos) << ask << ": " << part << "\n" << run.out;
        // "Umleitung" is part of the refusal text for redirected output, so its absence shows that
        // help through a pipe is not refused.
        EXPECT_EQ(run.out.find("Umleitung"), std::string::npos) << run.out;
    }
    // minnow has help text of its own that names itself and the Intel 8080.
    PipeRun minnowHelp = RunPiped(MINNOW_PATH, {"--help"}, "", folder.Path());
    EXPECT_EQ(minnowHelp.status, 0);
    EXPECT_NE(minnowHelp.out.find("minnow /C Befehl"), std::string::npos) << minnowHelp.out;
    EXPECT_NE(minnowHelp.out.find("Intel 8080"), std::string::npos) << minnowHelp.out;

    struct {
        const char* program;
        const char* expected;
    } versions[] = {{MARLIN_PATH, "marlin 2."}, {MINNOW_PATH, "minnow 2."}};
    for (auto& v : versions) {
        PipeRun run = RunPiped(v.program, {"--version"}, "", folder.Path());
        EXPECT_EQ(run.status, 0);
        // Position 0 requires the version line to start with the program's name followed by major
        // version 2.
        EXPECT_EQ(run.out.find(v.expected), 0u) << run.out;
    }
    // The processor line tells the two binaries apart: Z80 for marlin, Intel 8080 for minnow.
    EXPECT_NE(RunPiped(MARLIN_PATH, {"--version"}, "", folder.Path()).out.find("Prozessor: Z80"), std::string::npos);
    EXPECT_NE(RunPiped(MINNOW_PATH, {"--version"}, "", folder.Path()).out.find("Prozessor: Intel 8080"),
              std::string::npos);
}

TEST(HelpAndVersion, UnknownArgumentsPointToHelp) {
    Emulator emulator;
    pty::Session& s = emulator.Start(e2e::WithArgs({"--hilfe"}));
    ASSERT_TRUE(s.WaitFor("SYS1003")) << s.Output();
    // At a terminal an unknown argument gets SYS1003 and a pointer to --help, and the prompt still
    // follows.
    ASSERT_TRUE(s.WaitFor("\r\nAufruf und Einstellungen: marlin --help\r\n")) << s.Output();
    ASSERT_TRUE(s.WaitFor(e2e::kDefaultPrompt)) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1);
}

// Exit statuses and output of unattended runs with the assembled test
// programs; the system's messages go to standard error.
TEST(UnattendedRun, ExitStatusesTellSuccessFromFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* out;
        // An empty err requires standard error to stay completely empty, not just to lack some
        // text.
        const char* err;  // empty: nothing on standard error
    } cases[] = {
        {"command ran", {"/B", "/C", "LGREET"}, "", 0, "GREETINGS\r\n", ""},
        {"lower-case option", {"/b", "/c", "lgreet"}, "", 0, "GREETINGS\r\n", ""},
        {"a command line of its own", {"/B", "LGREET"}, "", 0, "GREETINGS\r\n", ""},
        {"no such program", {"/B", "/C", "NOSUCH"}, "", 2, "", "marlin: NOSUCH: SYS1041"},
        {"text after a drive word", {"/B", "/C", "A:", "X"}, "", 2, "", "SYS1003"},
        {"program too big", {"/B", "/C", "BIG"}, "", 2, "", "marlin: BIG: Programm zu gro\xE1\r\n"},
        {"bad start arguments", {"/B", "/X"}, "", 2, "", "marlin --help"},
        {"lines from the input, EXIT", {"/B"}, "LGREET\nEXIT\n", 0, "GREETINGS", ""},
        {"a failure stays in the status", {"/B"}, "NOSUCH\nLGREET\nEXIT\n", 2, "GREETINGS", "SYS1041"},
        {"a built-in command failed", {"/B"}, "TYPE NO.TXT\nEXIT\n", 4, "", "marlin: TYPE NO.TXT: SYS0002"},
        {"end of input at the prompt", {"/B", "/K", "LGREET"}, "ECHO more\n", 0, "more", ""},
        {"end of input in a waiting program", {"/B", "/C", "WAITKEY"}, "", 3, "WAITING", "Eingabe zu Ende"},
        {"a polling program gets its key", {"/B", "/C", "WAITKEY"}, "x\n", 0, "GOT KEY", ""},
        {"a $$$.SUB deleted unrun", {"/B", "/C", "SUBW"}, "", 4, "", "A:$$$.SUB wurde nach dem letzten Schreiben"},
    };
    // Each case gets a fresh emulator, so files a case leaves behind, such as a $$$.SUB, cannot
    // affect the next one.
    for (const Case& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LGREET.COM");
        emulator.AddProgram("WAITKEY.COM");
        emulator.AddProgram("SUBW.COM");
        // A file of 0xFD01 = 64769 zero bytes, which the "program too big" case expects the
        // emulator to refuse to load.
        emulator.driveA.Write("BIG.COM", std::string(0xFD01, '\0'));
        PipeRun run = RunPiped(MARLIN_PATH, c.args, c.input, emulator.driveA.Path());
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n" << run.out;
        // *c.err == 0 tests for the empty C string.
        if (*c.err == 0) EXPECT_EQ(run.err, "") << c.name;
        else EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        // No banner, no refusal, no escape sequences, no messages.
        EXPECT_EQ(run.out.find("OS/2 - Version"), std::string::npos) << c.name;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << c.name;
        EXPECT_EQ(run.out.find("SYS"), std::string::npos) << c.name;
    }
}

TEST(UnattendedRun, EveryLineEndEndsALine) {
    // A bare CR, a bare LF and CR LF must each end exactly one line.
    for (const char* end : {"\r", "\n", "\r\n"}) {
        pty::TempFolder folder;
        // For example, with end = "\r\n" the input is "ECHO eins\r\nECHO zwei\r\nEXIT\r\n".
        std::string input = std::string("ECHO eins") + end + "ECHO zwei" + end + "EXIT" + end;
        PipeRun run = RunPiped(MINNOW_PATH, {"/B"}, input, folder.Path());
        EXPECT_EQ(run.status, 0) << run.out;
        // Each line is read once: no empty command between CR and LF.
        EXPECT_NE(run.out.find("ECHO eins\r\neins\r\n\r\n(A:\\)ECHO zwei\r\nzwei\r\n\r\n(A:\\)EXIT"),
                  std::string::npos)
            << testing::PrintToString(run.out);
    }
}

TEST(UnattendedRun, StatusLinesStayEmptyAndTextIsUtf8) {
    pty::TempFolder folder;
    e2e::PipeOptions options;
    // With $P shown as A:\, the echoed EXIT line must read "[A:\]EXIT", and no escape byte may
    // appear anywhere in the piped output, whatever else the format asks for.
    options.env = {{"CCP-PROMPT", "$I[$P]"}, {"LC_ALL", "C.UTF-8"}};
    PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/K", "ECHO", "gr\xC3\xBC\xC3\x9F"}, "EXIT\n", folder.Path(), options);
    EXPECT_EQ(run.status, 0);
    // The UTF-8 argument must come back out as the same UTF-8 bytes, followed by CR LF.
    EXPECT_NE(run.out.find("gr\xC3\xBC\xC3\x9F\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[A:\\]EXIT"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST(UnattendedRun, WithoutTheOptionPipesAreStillRefused) {
    pty::TempFolder folder;
    // Without /B, a /C run whose streams are pipes is refused with status 255 and writes nothing
    // to standard output.
    PipeRun run = RunPiped(MARLIN_PATH, {"/C", "ECHO", "x"}, "", folder.Path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
}

// Real programs from the shared folder in a pipeline.
bool CopyShared(const pty::TempFolder& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string path = pty::SharedProgram(name);
        if (path.empty()) return false;
        folder.CopyIn(path, name);
    }
    return true;
}

TEST(UnattendedRealPrograms, MbasicComputesFromAPipe) {
    // MBASIC is fed CR line ends once and LF line ends once; the absence of "Syntax error" shows
    // that neither line end reached BASIC as a stray character.
    for (const char* end : {"\r", "\n"}) {
        pty::TempFolder folder;
        if (!CopyShared(folder, {"MBASIC.COM"})) GTEST_SKIP() << "no shared CP/M programs";
        std::string input = std::string("PRINT 6*7") + end + "SYSTEM" + end;
        PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/C", "MBASIC"}, input, folder.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(" 42 "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Syntax error"), std::string::npos) << run.out;
    }
}

TEST(UnattendedRealPrograms, MbasicWaitingAtTheEndOfInputEndsWithStatus3) {
    pty::TempFolder folder;
    if (!CopyShared(folder, {"MBASIC.COM"})) GTEST_SKIP() << "no shared CP/M programs";
    // The input ends while MBASIC waits at Ok after printing 4, so minnow must end the run with
    // status 3 and report the end of input on standard error.
    PipeRun run = RunPiped(MINNOW_PATH, {"/B", "/C", "MBASIC"}, "PRINT 2+2\n", folder.Path());
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.out.find(" 4 \r\nOk"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Eingabe zu Ende"), std::string::npos) << run.err;
}

TEST(UnattendedRealPrograms, AssemblerInAPipelineWritesItsHexFile) {
    pty::TempFolder folder;
    if (!CopyShared(folder, {"ASM.COM", "HELLO.ASM"})) GTEST_SKIP() << "no shared CP/M programs";
    PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/C", "ASM", "HELLO"}, "", folder.Path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("END OF ASSEMBLY"), std::string::npos) << run.out;
    EXPECT_TRUE(folder.Exists("HELLO.HEX"));
    // The HEX file ASM wrote into the folder must contain the record text ":0000000000".
    EXPECT_NE(folder.Read("HELLO.HEX").find(":0000000000"), std::string::npos);
}

}  // namespace
