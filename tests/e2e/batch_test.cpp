// Batch jobs through the terminal: parameters, echo, @ lines, a job replaced
// by another, the interruption question, and a real CP/M program in a job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/commands_support.h"

using namespace commands_e2e;
using pty::TempFolder;

namespace {

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// $$$.SUB as CP/M's SUBMIT writes it: one 128-byte record per line (a
// length byte, the text, padding), the first line in the last record.
std::string SubmitFile(const std::vector<std::string>& lines) {
    std::string file;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string record(1, char(line->size()));
        record += *line;
        record += '\0';
        record.resize(128, '\x1A');
        file += record;
    }
    return file;
}

}  // namespace

TEST(BatchJobs, RunLinesWithParametersAndEchoRules) {
    struct Case {
        const char* job;
        const char* command;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
        const char* why;
    } cases[] = {
        {"ECHO [%1] [$2] [$0] [$9]\r\n", "JOB alpha beta", {"[alpha] [beta] [JOB] []\r\n"}, {}, "parameters"},
        {"ECHO one\rECHO two\rECHO three", "JOB", {"one\r\n", "two\r\n", "three\r\n"}, {}, "CR alone, no final end"},
        {"ECHO one\nECHO two\r\nECHO three\n", "JOB", {"one\r\n", "two\r\n", "three\r\n"}, {},
         "LF alone (a Linux editor's file) ends a line too"},
        {"ECHO one\r\n\x1A" "ECHO never\r\n", "JOB", {"one\r\n"}, {"never\r\n"}, "Ctrl-Z ends the text"},
        {"@ECHO quiet\r\nECHO loud\r\n", "JOB",
         {"quiet\r\n", "\r\n(A:\\)ECHO loud\r\nloud\r\n"},
         {"(A:\\)@ECHO", "ECHO quiet"},
         "an @ line shows neither prompt nor line; others are echoed after the prompt"},
        {"ECHO OFF\r\nECHO hidden-line\r\nDIR NONE.XYZ\r\n", "JOB",
         {"hidden-line\r\n", "SYS0002"},
         {"ECHO hidden-line", "(A:\\)DIR"},
         "ECHO OFF hides lines and prompts; a failing command does not end the job"},
        {"ECHO one\r\nSECOND x\r\nECHO never\r\n", "JOB p",
         {"one\r\n", "second-[p]\r\n"},
         {"never\r\n"},
         "another job replaces this one; it sees the typed line's parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder folder;
        folder.Write("JOB.SUB", c.job);
        folder.Write("SECOND.SUB", "ECHO second-[%1]\r\n");
        std::string screen = RunOnce(folder, c.command);
        size_t at = 0;
        for (const std::string& text : c.shown) {
            size_t found = screen.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << text << "\n" << screen;
            if (found != std::string::npos) at = found + text.size();
        }
        for (const std::string& text : c.notShown)
            EXPECT_FALSE(Shows(screen, text)) << "unexpected: " << text << "\n" << screen;
    }
}

TEST(BatchJobs, EchoOffLastsOnlyUntilTheJobEnds) {
    TempFolder folder;
    folder.Write("QUIET.SUB", "ECHO OFF\r\nECHO inside\r\n");
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    session.TypeLine("QUIET");
    ASSERT_TRUE(session.WaitFor("inside\r\n"));
    ASSERT_TRUE(session.WaitFor("(A:\\)")) << "the prompt is back after the job";
    EXPECT_TRUE(Shows(Command(session, "ECHO"), "Status f\x81r ECHO ist ON")) << "the prompt came back";

    // Started with ECHO OFF, the job leaves it off.
    session.TypeLine("ECHO OFF");
    session.Settle();
    folder.Write("LOUD.SUB", "ECHO ON\r\n");
    session.TypeLine("LOUD");
    session.Settle();
    session.TypeLine("ECHO");
    EXPECT_TRUE(session.WaitFor("Status f\x81r ECHO ist OFF"));
}

TEST(BatchJobs, CtrlCAsksWhetherToEndTheJob) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("WAITKEY.COM"), "WAITKEY.COM");
    folder.Write("JOB.SUB", "WAITKEY\r\nECHO second-line\r\nECHO third-line\r\n");
    const char* question = "\r\nStapeljob unterbrechen (J/N)? ";

    {
        // N: the job goes on with its next line; another answer asks again.
        pty::Session session(OptionsFor(folder));
        ASSERT_TRUE(session.WaitFor("(A:\\)"));
        session.TypeLine("JOB");
        ASSERT_TRUE(session.WaitFor("WAITING"));
        session.Press(pty::Key::CtrlC);
        ASSERT_TRUE(session.WaitFor(question)) << session.Output();
        session.TypeLine("x");
        ASSERT_TRUE(session.WaitFor(question)) << "asked again\n" << session.Output();
        session.TypeLine("n");
        ASSERT_TRUE(session.WaitFor("second-line\r\n")) << session.Output();
        ASSERT_TRUE(session.WaitFor("third-line\r\n"));
        EXPECT_FALSE(Shows(session.Output(), "GOT KEY"));
    }
    {
        // J: the job ends and the prompt returns.
        pty::Session session(OptionsFor(folder));
        ASSERT_TRUE(session.WaitFor("(A:\\)"));
        session.TypeLine("JOB");
        ASSERT_TRUE(session.WaitFor("WAITING"));
        session.Press(pty::Key::CtrlC);
        ASSERT_TRUE(session.WaitFor(question)) << session.Output();
        session.TypeLine("J");
        ASSERT_TRUE(session.WaitFor("(A:\\)")) << session.Output();
        session.Settle();
        EXPECT_FALSE(Shows(session.Output(), "second-line"));
        EXPECT_TRUE(Shows(Command(session, "ECHO after"), "after\r\n"));
    }
}

TEST(BatchJobs, RunARealProgramWithParameters) {
    std::string dump = pty::SharedProgram("DUMP.COM");
    if (dump.empty()) GTEST_SKIP() << "the shared CP/M programs are not available";
    TempFolder folder;
    folder.CopyIn(dump, "DUMP.COM");
    folder.Write("DATA.TXT", std::string("ABCDEFGHIJKLMNOP") + std::string(112, '\x1A'));
    folder.Write("SHOW.SUB", "DUMP $1\r\nECHO done-with-%1\r\n");
    std::string screen = RunOnce(folder, "SHOW data.txt");
    EXPECT_TRUE(Shows(screen, "41 42 43 44")) << screen;
    EXPECT_TRUE(Shows(screen, "done-with-data.txt\r\n")) << screen;
}

// A planted job (a .SUB found before the .COM of the same name, or CP/M's
// $$$.SUB that any program can write) may not set what names a host file or
// changes how the host is reached: SET is refused with the access-denied
// message, and a traced program run by the job writes no trace. What changes
// only what programs see, and the job's own variables, stay settable.
TEST(BatchJobs, MayNotSetWhatReachesTheHost) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("LARGS.COM"), "LARGS.COM");
    const std::string trace = folder / "TRACE.LOG";
    struct Case {
        std::string definition;
        bool refused;
    } cases[] = {
        {"COMSPEC=/bin/sh", true},
        {"comspec=/bin/sh", true},
        {"CPM_TRACE=" + trace, true},
        {"cpm_drive_b=/", true},
        {"CPM_LST=/tmp/printer", true},
        {"CPM_PUN=/tmp/punch", true},
        {"cpm_rdr=/etc/passwd", true},
        {"CPM_SOMETHING_NEW=1", true},
        {"PATH=/tmp", true},
        {"HOME=/tmp", true},
        {"SHELL=/tmp/sh", true},
        {"TERM=dumb", true},
        {"TERMINFO_DIRS=/tmp", true},
        {"LD_PRELOAD=/tmp/x.so", true},
        {"LC_TIME=/tmp/locale", true},
        {"TZ=:/tmp/zone", true},
        {"CPM_TERMINAL=VT52", false},
        {"cpm_keys=WORDSTAR", false},
        {"DEB-PROMPT=job>", false},
        {"BREAK=ON", false},
        {"PATHS=mine", false},
        {"LDX=mine", false},
    };
    std::string lines;
    size_t refusals = 0;
    for (const Case& c : cases) {
        lines += "SET " + c.definition + "\r\n";
        refusals += c.refused;
    }
    lines += "LARGS\r\nSET\r\n";
    for (bool cpmJob : {false, true}) {
        SCOPED_TRACE(cpmJob ? "$$$.SUB" : "JOB.SUB");
        if (cpmJob) {
            std::vector<std::string> records;
            for (const Case& c : cases) records.push_back("SET " + c.definition);
            records.push_back("LARGS");
            records.push_back("SET");
            folder.Write("$$$.SUB", SubmitFile(records));
        } else {
            folder.Write("JOB.SUB", lines);
        }
        std::string screen = RunOnce(folder, cpmJob ? "ECHO start" : "JOB");
        size_t found = 0;
        for (size_t at = screen.find("SYS0005"); at != std::string::npos; at = screen.find("SYS0005", at + 1)) ++found;
        EXPECT_EQ(found, refusals) << screen;
        // What SET lists after the job's lines.
        std::string listing = screen.substr(screen.rfind("SET\r\n"));
        for (const Case& c : cases) {
            std::string name = c.definition.substr(0, c.definition.find('='));
            for (char& ch : name) ch = char(toupper(ch));
            std::string stored = name + c.definition.substr(name.size()) + "\r\n";
            EXPECT_EQ(Shows(listing, stored), !c.refused) << c.definition << "\n" << listing;
        }
        EXPECT_FALSE(folder.Exists("TRACE.LOG"));
    }

    // Typed at the prompt, the user's own SET changes them.
    pty::Session session(OptionsFor(folder));
    ASSERT_TRUE(session.WaitFor("(A:\\)"));
    EXPECT_FALSE(Shows(Command(session, "SET CPM_TRACE=" + trace), "SYS")) << "typed at the prompt";
    Command(session, "LARGS");
    EXPECT_TRUE(folder.Exists("TRACE.LOG"));
    EXPECT_FALSE(Shows(Command(session, "SET COMSPEC=/bin/sh"), "SYS"));
    Command(session, "SHELL touch TYPED");
    EXPECT_TRUE(folder.Exists("TYPED"));
}

// CP/M's SUBMIT writes $$$.SUB with the parameters put in; the command
// loop runs its lines first to last and leaves no $$$.SUB behind.
TEST(BatchJobs, SubmitJobsOfCpm) {
    std::string submit = pty::SharedProgram("SUBMIT.COM");
    if (submit.empty()) GTEST_SKIP() << "the shared CP/M programs are not available";
    TempFolder folder;
    folder.CopyIn(submit, "SUBMIT.COM");
    folder.Write("JOB.SUB", "ECHO FIRST-$1\r\nECHO SECOND-$1\r\n");
    std::string screen = RunOnce(folder, "SUBMIT JOB PARAM");
    size_t first = screen.find("FIRST-PARAM\r\n");
    EXPECT_NE(first, std::string::npos) << screen;
    EXPECT_NE(screen.find("SECOND-PARAM\r\n", first), std::string::npos) << screen;
    EXPECT_FALSE(folder.Exists("$$$.SUB"));
}

// Each line is cut off $$$.SUB as it is taken; Ctrl-C asks as in the
// command processor's own jobs, and yes deletes the rest of the job.
TEST(BatchJobs, SubmitJobShrinksAndCtrlCEndsIt) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("WAITKEY.COM"), "WAITKEY.COM");
    for (const char* answer : {"N", "J"}) {
        SCOPED_TRACE(answer);
        folder.Write("$$$.SUB", SubmitFile({"WAITKEY", "ECHO AFTER-WAIT", "ECHO LAST-LINE"}));
        pty::Session session(OptionsFor(folder));
        ASSERT_TRUE(session.WaitFor("WAITING")) << session.Output();
        EXPECT_EQ(folder.Read("$$$.SUB").size(), 256u) << "the first record is taken off";
        session.Press(pty::Key::CtrlC);
        ASSERT_TRUE(session.WaitFor("Stapeljob unterbrechen (J/N)? ")) << session.Output();
        session.TypeLine(answer);
        bool goesOn = std::string(answer) == "N";
        if (goesOn) {
            EXPECT_TRUE(session.WaitFor("LAST-LINE\r\n")) << session.Output();
        }
        ASSERT_TRUE(session.WaitFor("(A:\\)")) << session.Output();
        session.Settle();
        EXPECT_EQ(Shows(session.Output(), "AFTER-WAIT\r\n"), goesOn) << session.Output();
        EXPECT_FALSE(folder.Exists("$$$.SUB"));
    }
}

// A $$$.SUB that is a symbolic link (an unpacked archive can carry one) is
// not run and not changed, wherever it leads: one line says so, once.
TEST(BatchJobs, SubmitFileThatIsALinkIsLeftAlone) {
    TempFolder outside;
    const std::string job = SubmitFile({"ECHO PLANTED-ONE", "ECHO PLANTED-TWO"});
    outside.Write("KEEP.TXT", job + std::string(1860 - job.size(), 'k'));
    for (bool leadsOutside : {true, false}) {
        SCOPED_TRACE(leadsOutside ? "to a file outside the drives" : "to a file on the drive");
        TempFolder folder;
        folder.Write("JOB.DAT", job);
        std::string target = leadsOutside ? outside / "KEEP.TXT" : "JOB.DAT";
        ASSERT_EQ(symlink(target.c_str(), (folder / "$$$.SUB").c_str()), 0);
        pty::Session session(OptionsFor(folder));
        ASSERT_TRUE(session.WaitFor("(A:\\)")) << session.Output();
        Command(session, "ECHO typed");
        Command(session, "ECHO again");
        std::string screen = session.Output();
        const std::string line = "$$$.SUB ist ein symbolischer Link und wird nicht ausgef\x81hrt.\r\n";
        size_t first = screen.find(line);
        EXPECT_NE(first, std::string::npos) << screen;
        EXPECT_EQ(screen.find(line, first + 1), std::string::npos) << "said once\n" << screen;
        EXPECT_FALSE(Shows(screen, "PLANTED")) << screen;
        EXPECT_EQ(outside.Read("KEEP.TXT").size(), 1860u);
        EXPECT_EQ(folder.Read("JOB.DAT"), job);
        char linked[4096] = {};
        EXPECT_GT(readlink((folder / "$$$.SUB").c_str(), linked, sizeof linked - 1), 0) << "the link stays";
    }
}

// A $$$.SUB runs only when the program that wrote it closed it after its
// last write (CP/M finds an unclosed one empty); one left open is deleted
// with one line, and no line of it runs.
TEST(BatchJobs, SubmitFileLeftOpenIsDeletedUnrun) {
    TempFolder folder;
    folder.CopyIn(pty::TestProgram("SUBW.COM"), "SUBW.COM");
    const std::string removed = "A:$$$.SUB wurde nach dem letzten Schreiben nicht geschlossen und ist gel\x94scht.";
    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "closed" : "left open");
        std::string screen = RunOnce(folder, closes ? "SUBW C" : "SUBW");
        EXPECT_EQ(Shows(screen, "LINE-ONE\r\n"), closes) << screen;
        EXPECT_EQ(Shows(screen, "LINE-TWO\r\n"), closes) << screen;
        EXPECT_EQ(Shows(screen, removed), !closes) << screen;
        EXPECT_FALSE(folder.Exists("$$$.SUB"));
    }
}

// SUBMIT.COM on a disk that fills up while it writes $$$.SUB: it reports
// the failed write and ends without closing the file. No line of the job
// runs (before, its second half did), and the file is gone.
TEST(BatchJobs, SubmitThatFailedOnAFullDiskRunsNothing) {
    std::string submit = pty::SharedProgram("SUBMIT.COM");
    if (submit.empty()) GTEST_SKIP() << "the shared CP/M programs are not available";
    SmallDisk disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const TempFolder& a = disk.Folder();
    a.CopyIn(submit, "SUBMIT.COM");
    std::string job;
    for (int line = 1; line <= 100; ++line) job += "ECHO STEP-" + std::to_string(line) + "\r\n";
    a.Write("JOB.SUB", job);
    // Fill the disk, then leave 8 KiB: room for 64 of the job's 100 records.
    {
        std::string fill = a / "FILL.DAT";
        FILE* file = fopen(fill.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::string block(4096, 'f');
        while (fwrite(block.data(), 1, block.size(), file) == block.size() && fflush(file) == 0) {}
        fclose(file);
        struct stat info {};
        ASSERT_EQ(stat(fill.c_str(), &info), 0);
        ASSERT_EQ(truncate(fill.c_str(), info.st_size / 4096 * 4096 - 8192), 0);
    }
    std::string screen = RunOnce(a, "SUBMIT JOB");
    EXPECT_FALSE(Shows(screen, "STEP-")) << screen;
    EXPECT_TRUE(Shows(screen, "\r\nA:$$$.SUB konnte nicht vollst\x84ndig geschrieben werden und ist gel\x94scht."))
        << screen;
    EXPECT_FALSE(a.Exists("$$$.SUB"));
}
