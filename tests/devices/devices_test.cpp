// The list device, the punch and the reader as the user meets them: files
// named by CPM_LST, CPM_PUN and CPM_RDR, written and read by a program at a
// terminal, byte for byte; the line that says where list output could go;
// files that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/pty_session.h"

using namespace std::chrono_literals;

namespace {

const std::string kPrompt = "(A:\\)";
const std::string kUnsetLine = "Die Druckerausgabe geht verloren; CPM_LST=Datei h\x84ngt sie an eine Datei an.";

pty::Options AtThePrompt(const pty::TempFolder& drive, std::map<std::string, std::string> settings) {
    pty::Options options;
    options.workingDirectory = drive.Path();
    options.env = std::move(settings);
    options.env["CPM_DRIVE_A"] = drive.Path();
    for (const char* name : {"CPM_LST", "CPM_PUN", "CPM_RDR", "DEBUG", "BREAK", "ASCII_SIZE", "CCP-PROMPT"})
        if (!options.env.count(name)) options.unsetEnv.push_back(name);
    return options;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Runs DCOPY once at the prompt and returns what the screen showed.
std::string RunCopy(pty::Session& s) {
    s.MarkEnd();
    s.TypeLine("DCOPY");
    EXPECT_TRUE(s.WaitFor("DONE\r\n")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kPrompt)) << s.Output();
    return s.Output();
}

}  // namespace

// DCOPY copies the reader to the punch, byte by byte through the BDOS and
// the BIOS in turn, until the reader gives 1Ah; then one byte to the list
// device through each. Every byte arrives as it is (CR, LF, 00h, FFh), and a
// second run appends to the files of the first.
TEST(Devices, ReaderToPunchAndListByteForByte) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("DCOPY.COM"), "DCOPY.COM");
    const std::string reader = std::string("Zeile 1\r\nZeile 2\n\0\xff\x7f\x80", 22) + std::string(600, 'x') + "!";
    drive.Write("reader.in", reader);
    drive.Write("printer.txt", "BEFORE\n");
    pty::Session s(AtThePrompt(drive, {{"CPM_LST", drive / "printer.txt"},
                                      {"CPM_PUN", drive / "punch.out"},
                                      {"CPM_RDR", drive / "reader.in"}}));
    ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
    for (int run = 1; run <= 2; ++run) {
        std::string screen = RunCopy(s);
        EXPECT_EQ(Count(screen, "FF DONE"), size_t(run)) << "LISTST: ready\n" << screen;
    }
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    EXPECT_EQ(drive.Read("punch.out"), reader + reader);
    EXPECT_EQ(drive.Read("printer.txt"), "BEFORE\nLMLM");
    EXPECT_EQ(drive.Read("reader.in"), reader);
}

// Unset, list output is dropped and each program's first says once where it
// could go; the punch drops its bytes silently and the reader gives nothing
// (A as it was). A file that cannot be opened at once (a FIFO that nobody
// reads, a missing one to read) is reported in one line and the program
// runs on: its output dropped, the reader at its end.
TEST(Devices, UnsetOrUnopenableTheProgramRunsOn) {
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("DCOPY.COM"), "DCOPY.COM");
    ASSERT_EQ(mkfifo((drive / "printer.fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        std::vector<std::string> lines;  // each shown once per run
    } cases[] = {
        {"unset", {}, {kUnsetLine}},
        {"a FIFO without a reader, a missing reader file",
         {{"CPM_LST", drive / "printer.fifo"}, {"CPM_PUN", drive / "punch.out"}, {"CPM_RDR", drive / "missing.in"}},
         {"CPM_LST: Die Datei " + drive / "printer.fifo" +
              " kann nicht ge\x94" "ffnet werden, die Druckerausgabe wird verworfen.",
          "CPM_RDR: Die Datei " + drive / "missing.in" +
              " kann nicht ge\x94" "ffnet werden, der Leser liefert nur Dateiende (1Ah)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pty::Session s(AtThePrompt(drive, c.settings));
        ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
        for (int run = 1; run <= 2; ++run) {
            std::string screen = RunCopy(s);
            for (const std::string& line : c.lines) EXPECT_EQ(Count(screen, line), size_t(run)) << screen;
        }
        s.TypeLine("EXIT");
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        EXPECT_EQ(drive.Read("punch.out"), "");
    }
}

// MBASIC's LPRINT and LLIST go to the printer file as MBASIC writes them.
TEST(Devices, MbasicLprintAndLlistIntoTheListFile) {
    std::string mbasic = pty::SharedProgram("MBASIC.COM");
    if (mbasic.empty()) GTEST_SKIP() << "the shared CP/M programs are not available";
    pty::TempFolder drive;
    drive.CopyIn(mbasic, "MBASIC.COM");
    const std::string listing =
        "10 PRINT \"AM SCHIRM\"\r\n"
        "20 LPRINT \"SUMME\";2+3\r\n"
        "30 LPRINT CHR$(12);CHR$(200);\"ENDE\"\r\n";
    drive.Write("DRUCK.BAS", listing);
    pty::Session s(AtThePrompt(drive, {{"CPM_LST", drive / "printer.txt"}}));
    ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
    s.TypeLine("MBASIC DRUCK");
    ASSERT_TRUE(s.WaitFor("AM SCHIRM\r\n", 20s)) << s.Output();
    ASSERT_TRUE(s.WaitFor("Ok", 20s)) << s.Output();
    s.TypeLine("LLIST");
    ASSERT_TRUE(s.WaitFor("Ok", 20s)) << s.Output();
    s.TypeLine("SYSTEM");
    ASSERT_TRUE(s.WaitFor(kPrompt)) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    EXPECT_EQ(drive.Read("printer.txt"), "SUMME 5 \r\n\x0c\xc8" "ENDE\r\n" + listing);
}
