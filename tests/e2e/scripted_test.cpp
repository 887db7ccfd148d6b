// The emulator started like a Unix program (`marlin PROG args`), at a
// terminal and in pipelines: exit statuses, the system's messages on
// standard error, standard output that cannot be written, and the keys a
// script gives (binary bytes, key scripts for full-screen programs).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"
#include "tests/e2e/piped_run.h"

namespace {

using e2e::Emulator;
using e2e::PipeOptions;
using e2e::PipeRun;
using e2e::RunPiped;

// A drive A: with the test programs, a program too big to load, a
// read-only file and a job whose second line fails.
void PrepareDrive(Emulator& emulator) {
    for (const char* name : {"LGREET.COM", "LARGS.COM", "WAITKEY.COM", "LRETCODE.COM", "DHALT.COM"})
        emulator.AddProgram(name);
    emulator.driveA.Write("BIG.COM", std::string(0xFD01, '\0'));
    emulator.driveA.Write("RO.TXT", "keep\r\n");
    chmod((emulator.driveA / "RO.TXT").c_str(), 0444);
    emulator.driveA.Write("JOB.SUB", "LGREET\r\nNOSUCH\r\n");
}

enum class Where { Both, Pipes, Terminal };

// Each case runs through pipes and at a terminal (standard error to a file
// there), unless it can only be met in one of them. out must appear on
// standard output (the terminal), err on standard error; an empty err
// means standard error stays empty.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // piped, or typed at the terminal once ready appeared
    int status;
    const char* out;
    const char* err;
    Where where = Where::Both;
    const char* ready = "WAITING";
};

const Case kCases[] = {
    {"program ran", {"LGREET"}, "", 0, "GREETINGS\r\n", ""},
    {"arguments joined into the tail", {"largs", "eins", "zwei"}, "", 0, "| EINS ZWEI|", ""},
    {"no such program", {"NOSUCH", "X"}, "", 2, "", "marlin: NOSUCH: SYS1041: Der Name wird weder"},
    {"too big", {"BIG"}, "", 2, "", "marlin: BIG: Programm zu gro\xE1\r\n"},
    {"return code FF05h", {"LRETCODE", "FF05"}, "", 5, "RC=0000\r\nRC=FF05\r\n", ""},
    {"return code FF00h", {"LRETCODE", "FF00"}, "", 1, "RC=FF00", ""},
    {"return code FFFEh", {"LRETCODE", "FFFE"}, "", 254, "RC=FFFE", ""},
    {"a success code", {"LRETCODE", "0007"}, "", 0, "RC=0007", ""},
    {"built-in on a missing file", {"TYPE", "NOSUCH.TXT"}, "", 4, "", "marlin: TYPE NOSUCH.TXT: SYS0002"},
    {"built-in on a read-only file", {"ERA", "*.TXT"}, "", 4, "0 Datei(en) gel\x94scht", "marlin: RO.TXT: SYS0005"},
    {"SHELL without COMSPEC", {"SHELL"}, "", 4, "", "marlin: SHELL: SYS1034"},
    {"a job's failing line", {"JOB"}, "", 2, "GREETINGS", "marlin: NOSUCH: SYS1041"},
    {"a key from the input", {"WAITKEY"}, "x\r", 0, "GOT KEY", ""},
    {"input ended while it waited", {"WAITKEY"}, "", 3, "WAITING", "Eingabe zu Ende", Where::Pipes},
    {"Ctrl-C ended it", {"WAITKEY"}, "\x03", 130, "WAITING", "^C\r\n", Where::Terminal},
    {"/C at a terminal keeps 1", {"/C", "LGREET"}, "", 1, "GREETINGS", "", Where::Terminal},
    // DHALT stops at its HALT in the debugger; Q there ends it as Ctrl-C does.
    {"Q in the debugger", {"DHALT"}, "Q\r", 130, "0102 76", "", Where::Both, "->"},
    {"Q in the debugger under /B", {"/B", "/C", "DHALT"}, "Q\r", 130, "0102 76", "", Where::Pipes},
    {"Q in the debugger, /C at a terminal", {"/C", "DHALT"}, "Q\r", 1, "0102 76", "", Where::Terminal, "->"},
};

TEST(CommandForm, ExitStatusesAndMessagesAtATerminalAndThroughPipes) {
    for (const Case& c : kCases) {
        if (c.where != Where::Terminal) {
            Emulator emulator;
            PrepareDrive(emulator);
            PipeRun run = RunPiped(MARLIN_PATH, c.args, c.input, emulator.driveA.Path());
            std::string context = std::string(c.name) + " (pipes)\nout: " + run.out + "\nerr: " + run.err;
            EXPECT_EQ(run.status, c.status) << context;
            EXPECT_NE(run.out.find(c.out), std::string::npos) << context;
            if (*c.err == 0) EXPECT_EQ(run.err, "") << context;
            else EXPECT_NE(run.err.find(c.err), std::string::npos) << context;
            // The system's texts stay off standard output; no banner, no
            // escape sequences of its own.
            EXPECT_EQ(run.out.find("SYS"), std::string::npos) << context;
            EXPECT_EQ(run.out.find("OS/2 - Version"), std::string::npos) << context;
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << context;
        }
        if (c.where != Where::Pipes) {
            Emulator emulator;
            PrepareDrive(emulator);
            pty::Options options = e2e::WithArgs(c.args);
            options.stderrFile = emulator.driveB / "stderr.txt";
            options.unsetEnv.push_back("COMSPEC");
            pty::Session& s = emulator.Start(options);
            if (!c.input.empty()) {
                ASSERT_TRUE(s.WaitFor(c.ready)) << c.name << s.Output();
                s.Type(c.input);
            }
            int status = s.WaitExit();
            std::string err = emulator.driveB.Read("stderr.txt");
            std::string context = std::string(c.name) + " (terminal)\nout: " + s.Output() + "\nerr: " + err;
            EXPECT_EQ(status, c.status) << context;
            EXPECT_NE(s.Output().find(c.out), std::string::npos) << context;
            if (*c.err == 0) EXPECT_EQ(err, "") << context;
            else EXPECT_NE(err.find(c.err), std::string::npos) << context;
            EXPECT_EQ(s.Output().find("SYS"), std::string::npos) << context;
            // The banner belongs to the designed forms.
            bool designedForm = c.args[0][0] == '/';
            EXPECT_EQ(s.Output().find("OS/2 - Version") != std::string::npos, designedForm) << context;
        }
    }
}

// Under /B a status stays until a later failure replaces it; the return
// code reads 0 again at the next program's start.
TEST(CommandForm, UnattendedLinesKeepTheLastFailure) {
    struct {
        const char* input;
        int status;
    } cases[] = {
        {"LRETCODE FF05\nLRETCODE\nEXIT\n", 5},
        {"LRETCODE FF05\nTYPE NOSUCH.TXT\nLGREET\nEXIT\n", 4},
        {"TYPE NOSUCH.TXT\nNOSUCH\nEXIT\n", 2},
        {"DIR\nLGREET\nEXIT\n", 0},
    };
    for (auto& c : cases) {
        Emulator emulator;
        PrepareDrive(emulator);
        PipeRun run = RunPiped(MINNOW_PATH, {"/B"}, c.input, emulator.driveA.Path());
        EXPECT_EQ(run.status, c.status) << c.input << run.out << run.err;
    }
    Emulator emulator;
    PrepareDrive(emulator);
    PipeRun run = RunPiped(MINNOW_PATH, {"/B"}, "LRETCODE FF05\nLRETCODE\nEXIT\n", emulator.driveA.Path());
    EXPECT_NE(run.out.find("RC=FF05\r\n\r\n(A:\\)LRETCODE\r\nRC=0000\r\n"), std::string::npos) << run.out;
}

TEST(CommandForm, BadArgumentsAreNamed) {
    Emulator emulator;
    pty::Session& s = emulator.Start(e2e::WithArgs({"--hilfe"}));
    ASSERT_TRUE(s.WaitFor("marlin: --hilfe: SYS1003: Der Befehl ist falsch geschrieben.\r\n")) << s.Output();
    ASSERT_TRUE(s.WaitFor(e2e::kDefaultPrompt)) << s.Output();

    PipeRun run = RunPiped(MARLIN_PATH, {"/B", "/X"}, "", emulator.driveA.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("marlin: /X: SYS1003"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("marlin --help"), std::string::npos) << run.err;
}

// The refusal of the designed forms names the forms that take pipes.
TEST(CommandForm, RefusalNamesTheFormsForPipes) {
    pty::TempFolder folder;
    PipeRun run = RunPiped(MARLIN_PATH, {"/C", "DIR"}, "", folder.Path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Standard Input / Output !\r\nMit Umleitung: marlin PROGRAMM [Argumente] oder marlin /B"),
              std::string::npos)
        << run.err;
}

// A here-document into MBASIC and its output through grep, as a shell
// script writes it.
TEST(CommandForm, MbasicInAShellPipeline) {
    pty::TempFolder folder;
    std::string mbasic = pty::SharedProgram("MBASIC.COM");
    if (mbasic.empty()) GTEST_SKIP() << "no shared CP/M programs";
    folder.CopyIn(mbasic, "MBASIC.COM");
    std::string script = "set -o pipefail\n"
                         "'" MARLIN_PATH "' MBASIC <<'EOF' | grep -a ' 42 '\n"
                         "PRINT 6*7\n"
                         "PRINT \"nicht\"\n"
                         "SYSTEM\n"
                         "EOF\n";
    PipeRun run = RunPiped("/bin/bash", {"-c", script}, "", folder.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, " 42 \r\n") << run.out;
    EXPECT_EQ(run.err, "");
}

// At a terminal `marlin PROG` leaves the cursor at the start of a line, so
// that the shell's prompt gets a line of its own: output that ended mid-line
// gets a CR LF (after the sequences that give the screen back), output that
// ended its line (also before such sequences, or with the ^C echo on
// standard error) gets nothing more. Through a pipe the bytes stay as they
// were written.
TEST(CommandForm, TheShellsPromptGetsALineOfItsOwn) {
    const struct {
        std::vector<std::string> args;
        const char* terminal;  // CPM_TERMINAL
        std::string keys;      // typed once last appeared
        const char* last;      // the last text written
        bool lineAdded;
    } cases[] = {
        {{"TYPE", "NOEOL.TXT"}, "", "", "abc", true},
        {{"LGREET"}, "", "", "GREETINGS\r\n", false},
        {{"ATTRS", "V"}, "VT52", "", "D", true},         // attributes reset after the D
        {{"LMOVE"}, "", "Q", "AT 01,01\r\n", false},  // the terminal reset after the line
        {{"KEYS"}, "", "\x03", "1>^C\r\n", false},    // the echo on standard error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Emulator emulator;
        for (const char* name : {"LGREET.COM", "ATTRS.COM", "LMOVE.COM", "KEYS.COM"}) emulator.AddProgram(name);
        emulator.driveA.Write("NOEOL.TXT", "abc");
        pty::Options options = e2e::WithArgs(c.args);
        if (*c.terminal != 0) options.env["CPM_TERMINAL"] = c.terminal;
        pty::Session& s = emulator.Start(options);
        if (!c.keys.empty()) {
            ASSERT_TRUE(s.WaitFor(c.args[0] == "KEYS" ? "1>" : "\x1b[H")) << s.Output();
            s.Type(c.keys);
        }
        EXPECT_EQ(s.WaitExit(), c.args[0] == "KEYS" ? 130 : 0);
        std::string output = s.Output();
        size_t last = output.rfind(c.last);
        ASSERT_NE(last, std::string::npos) << testing::PrintToString(output);
        std::string after = output.substr(last + std::strlen(c.last));
        if (c.lineAdded) EXPECT_EQ(after.find("\r\n"), after.size() - 2) << testing::PrintToString(after);
        else EXPECT_EQ(after.find('\n'), std::string::npos) << testing::PrintToString(after);
    }
    Emulator emulator;
    emulator.driveA.Write("NOEOL.TXT", "abc");
    PipeRun run = RunPiped(MARLIN_PATH, {"TYPE", "NOEOL.TXT"}, "", emulator.driveA.Path());
    EXPECT_EQ(run.out, "abc");
}

PipeOptions ToFile(const char* path) {
    PipeOptions options;
    options.stdoutPath = path;
    return options;
}
PipeOptions Closed() {
    PipeOptions options;
    options.closeStdout = true;
    return options;
}
PipeOptions ReaderGone(bool ignoreSigpipe) {
    PipeOptions options;
    options.ignoreSigpipe = ignoreSigpipe;
    options.keepOutput = 100;
    return options;
}

// Standard output that cannot be written ends the run: a full disk or a
// closed handle with status 74 and a line on standard error, a reader that
// went away quietly by SIGPIPE (also when the emulator started with
// SIGPIPE ignored, where it used to write on for ever).
TEST(ScriptedOutput, FailedWritesEndTheRun) {
    struct {
        const char* name;
        std::vector<std::string> args;
        PipeOptions options;
        int status;
        const char* err;
    } cases[] = {
        {"full disk", {"/B", "/C", "LGREET"}, ToFile("/dev/full"), 74, "marlin: Standardausgabe: SYS0112"},
        {"full disk, command form", {"LFLOOD"}, ToFile("/dev/full"), 74, "SYS0112"},
        {"closed", {"/B", "/C", "LGREET"}, Closed(), 74, "marlin: Standardausgabe: SYS0006"},
        {"reader gone", {"LFLOOD"}, ReaderGone(false), 128 + SIGPIPE, ""},
        {"reader gone, SIGPIPE ignored", {"LFLOOD"}, ReaderGone(true), 128 + SIGPIPE, ""},
    };
    for (auto& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LGREET.COM");
        emulator.AddProgram("LFLOOD.COM");
        PipeRun run = RunPiped(MARLIN_PATH, c.args, "", emulator.driveA.Path(), c.options);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        if (*c.err == 0) EXPECT_EQ(run.err, "") << c.name;
        else EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    }
}

// LMOVE reads keys through BIOS CONIN and shows each key it does not know
// as ? and its code; Q ends it with the cursor's position.
TEST(ScriptedInput, BinaryBytesArriveAsTheyAre) {
    struct {
        const char* locale;
        std::string input;
        const char* shown;
        int status;
    } cases[] = {
        // NUL once, DEL as itself, bytes that are not UTF-8 as themselves,
        // valid UTF-8 (ü) as code page 850, ESC not the start of a key.
        {"C.UTF-8", std::string("\0\x7F\xFF\x80\xC3\xBC\xE2\x82Q\n", 10), "?00?7F?FF?80?81?E2?82\r\nAT 01,01", 0},
        {"C.UTF-8", "\x1b[A\xF0\x9F\x98\x80Q\n", "?1B?5B?41?F0?9F?98?80\r\nAT 01,01", 0},
        {"C.UTF-8", "\xC3", "?C3\r\n", 3},
        {"en_US.ISO-8859-1", std::string("\0\x7F\xFF\xC3\xBCQ\n", 7), "?00?7F?FF?C3?BC\r\nAT 01,01", 0},
    };
    for (auto& c : cases) {
        for (const char* form : {"LINES", "KEYS"}) {
            Emulator emulator;
            emulator.AddProgram("LMOVE.COM");
            PipeOptions options;
            options.env = {{"LC_ALL", c.locale}, {"CPM_INPUT", form}};
            PipeRun run = RunPiped(MARLIN_PATH, {"LMOVE"}, c.input, emulator.driveA.Path(), options);
            EXPECT_EQ(run.status, c.status) << form << run.err;
            EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.locale << " " << form << "\n"
                                                                 << testing::PrintToString(run.out);
        }
    }
    // A character cut between two writes into the pipe is still one.
    Emulator emulator;
    emulator.AddProgram("LMOVE.COM");
    std::string script = "(printf '\\303'; sleep 0.3; printf '\\274Q') | '" MARLIN_PATH "' LMOVE";
    PipeOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}, {"CPM_INPUT", "KEYS"}};
    PipeRun run = RunPiped("/bin/sh", {"-c", script}, "", emulator.driveA.Path(), options);
    EXPECT_NE(run.out.find("?81\r\nAT 01,01"), std::string::npos) << testing::PrintToString(run.out);
}

// A file of keys drives a full-screen program: with CPM_INPUT=KEYS every
// byte is a key at the moment the program waits for one, LF is Enter;
// BYTES keeps LF; lines (the default) add the CR the program did not ask
// for.
TEST(ScriptedInput, KeyScriptsDriveAFullScreenProgram) {
    struct {
        const char* form;  // CPM_INPUT
        std::string keys;
        int status;
        const char* shown;
    } cases[] = {
        {"KEYS", "\x04\x04\x18Q", 0, "\x1b[H\x1b[J\x1b[C\x1b[C\x1b[B\r\nAT 02,03\r\n"},
        {"keys", "\x04\x04\x18Q\n", 0, "\x1b[B\r\nAT 02,03\r\n"},
        {"KEYS", "\x04\r\n\x04\nQ", 0, "\x1b[C?0D\x1b[C?0D\r\nAT 01,03"},
        {"BYTES", "\x04\r\n\x04\nQ", 0, "\x1b[C?0D?0A\x1b[C?0A\r\nAT 01,03"},
        {"KEYS", "\x04\x04", 3, "\x1b[C\x1b[C\r\n"},
        {"", "\x04\x04\n\x18Q\n", 0, "\x1b[C\x1b[C?0D\x1b[B\r\nAT 02,03"},
    };
    for (auto& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LMOVE.COM");
        PipeOptions options;
        if (*c.form != 0) options.env["CPM_INPUT"] = c.form;
        PipeRun run = RunPiped(MINNOW_PATH, {"LMOVE"}, c.keys, emulator.driveA.Path(), options);
        EXPECT_EQ(run.status, c.status) << c.form << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.form << "\n" << testing::PrintToString(run.out);
    }
}

}  // namespace
