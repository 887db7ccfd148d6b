// The command loop: prompts, drive changes, the program search, loading
// .COM programs into page zero, and Ctrl-C at the prompt and in programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"

namespace {

using e2e::Emulator;
using e2e::kDefaultPrompt;
using e2e::WithEnv;
using namespace std::chrono_literals;

// ----------------------------------------------------------------- prompts ---

TEST(Prompt, ExpandsDollarSequences) {
    // Each setting goes into CCP-PROMPT and its expansion is awaited. In a$$b$Xc$q$l$b$, $$ gives
    // one $, the unknown $X and the trailing lone $ give nothing, and $q, $l and $b give =, < and
    // |, hence a$bc=<|.
    struct Case {
        const char* setting;
        std::string shown;
    } cases[] = {
        {"$p$g", "A:\\>"},
        {"$P$G", "A:\\>"},
        {"[$n]", "[A]"},
        {"a$$b$Xc$q$l$b$", "a$bc=<|"},
        {"x$_y$ez$h", "x\r\ny\x1bz\b \b"},
        {"$V!", "CP/M - Emulator f\x81r Z80\r\nOS/2 - Version 2.1 "},
    };
    // A fresh emulator for each case, so no prompt setting from an earlier case is still in force.
    for (const Case& c : cases) {
        Emulator emulator;
        pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", c.setting}}));
        EXPECT_TRUE(s.WaitFor(c.shown)) << c.setting << "\n" << s.Output();
    }
}

TEST(Prompt, EmptySettingShowsNothing) {
    Emulator emulator;
    emulator.AddProgram("LGREET.COM");
    pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", ""}}));
    // Settle first drains the start-up output, so the later Settle sees only what follows the
    // program.
    s.Settle();
    s.TypeLine("LGREET");
    ASSERT_TRUE(s.WaitFor("GREETINGS\r\n")) << s.Output();
    // With the empty setting, the program's end is followed by a bare CR LF and no prompt text.
    EXPECT_EQ(s.Settle(), "\r\n");
}

TEST(Prompt, ShowsTheCurrentDirectory) {
    Emulator emulator;
    emulator.driveA.MakeFolder("WORK");
    pty::Options options;
    // Starting inside drive A's WORK folder puts that folder into the prompt's path.
    options.workingDirectory = emulator.driveA / "WORK";
    pty::Session& s = emulator.Start(options);
    EXPECT_TRUE(s.WaitFor("(A:\\WORK)")) << s.Output();
}

TEST(Prompt, ShowsTheWholePathOfADeepDirectory) {
    Emulator emulator;
    std::string relative, shown = "(A:\\";
    // Names run from FOLDER10 to FOLDER21, eight characters plus a separator each, so the path
    // part grows to 12 x 9 = 108 characters and must still be shown whole.
    for (int level = 0; level < 12; ++level) {  // 12 x 9 characters, past 63 and 80
        std::string name = "FOLDER" + std::to_string(10 + level);
        relative += (level ? "/" : "") + name;
        shown += (level ? "\\" : "") + name;
    }
    // MakeFolder takes slash-separated host paths while the prompt shows backslashes, which is why
    // two strings are built side by side.
    emulator.driveA.MakeFolder(relative);
    pty::Options options;
    options.workingDirectory = emulator.driveA / relative;
    pty::Session& s = emulator.Start(options);
    EXPECT_TRUE(s.WaitFor(shown + ")")) << s.Output();
    s.TypeLine("CD ..");
    // rfind cuts the last \FOLDER21 off the expected path, which is where CD .. must lead.
    EXPECT_TRUE(s.WaitFor(shown.substr(0, shown.rfind('\\')) + ")")) << s.Output();
}

// Up and Down at the prompt recall earlier lines (no line twice in a row);
// a program's line read (function 10) does not.
TEST(Prompt, UpAndDownRecallEarlierLines) {
    Emulator emulator;
    emulator.AddProgram("LLINE.COM");
    pty::Session& s = emulator.StartAtPrompt();
    // The third line repeats the second, so the history holds just ECHO one and ECHO two; that is
    // why two Ups already reach one below.
    for (const char* line : {"ECHO one", "ECHO two", "ECHO two"}) {
        s.TypeLine(line);
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    }
    // Each step starts from an empty prompt line, presses its keys and Enter, and looks for its
    // result only in output that came after the step began.
    struct Step {
        std::vector<pty::Key> keys;
        std::string ran;  // what Enter then shows
    } steps[] = {
        {{pty::Key::Up}, "\r\ntwo\r\n"},
        {{pty::Key::Up, pty::Key::Up}, "\r\none\r\n"},
        {{pty::Key::Up, pty::Key::Up, pty::Key::Up, pty::Key::Down}, "\r\ntwo\r\n"},  // stops at the oldest
        {{pty::Key::F3}, "ECHO two\r\ntwo\r\n"},  // the template key keeps its meaning
        {{pty::Key::Up, pty::Key::Down}, "\b \b\r\n" + kDefaultPrompt},  // below the newest: an empty line
    };
    for (const Step& step : steps) {
        // Output grows over the whole session; remembering its size limits the search to this
        // step's text, since earlier steps printed the same words.
        size_t start = s.Output().size();
        s.MarkEnd();
        for (pty::Key key : step.keys) s.Press(key);
        s.Press(pty::Key::Enter);
        ASSERT_TRUE(s.WaitFor("\r\n" + kDefaultPrompt)) << s.Output();
        std::string seen = s.Output().substr(start);
        EXPECT_NE(seen.find(step.ran), std::string::npos) << seen;
    }

    // LLINE reads its line through function 10, where Up must recall nothing, so only the typed x
    // comes back inside the brackets.
    s.TypeLine("LLINE");
    s.Settle();
    s.Press(pty::Key::Up);
    s.TypeLine("x");
    EXPECT_TRUE(s.WaitFor("\r\n[x]\r\n")) << s.Output();
}

TEST(Prompt, StatusLinesByteForByte) {
    // The ANSI sequences save the cursor, go to row 1 column 1, set the colour, clear the line,
    // write the text, reset attributes and restore the cursor; all of it is compared byte for
    // byte.
    const std::string emulatorLine =
        "\x1b[s\x1b[1;1H\x1b[1;42m\x1b[K CP/M-Emulator       Strg+Esc = Programmauswahl\x1b[0m\x1b[u";
    const std::string debuggerLine =
        "\x1b[s\x1b[1;1H\x1b[1;41m\x1b[K Z80 - Debugger      Strg+Esc = Programmauswahl"
        "                ? = Hilfetext\x1b[0m\x1b[u";
    {
        Emulator emulator;
        pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", "$I$N$G"}}));
        EXPECT_TRUE(s.WaitFor(emulatorLine + "A>")) << s.Output();
    }
    {
        Emulator emulator;
        // $J writes the debugger's line instead; the | shows that the prompt goes on right after
        // it.
        pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", "$J|"}}));
        EXPECT_TRUE(s.WaitFor(debuggerLine + "|")) << s.Output();
    }
    // Either NO_COLOR=1 or TERM=dumb must turn the colours off.
    for (auto [name, value] : {std::pair{"NO_COLOR", "1"}, std::pair{"TERM", "dumb"}}) {
        Emulator emulator;
        pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", "$I$J"}, {name, value}}));
        // Positions 13 and 14 of each line hold the colour digits, 42 or 41, inside ESC[1;4xm. The
        // monochrome form has 07 there and is otherwise identical, with both lines back to back
        // because the setting is $I$J.
        std::string mono = emulatorLine.substr(0, 13) + "07" + emulatorLine.substr(15) +
                           debuggerLine.substr(0, 13) + "07" + debuggerLine.substr(15);
        EXPECT_TRUE(s.WaitFor(mono)) << name << s.Output();
    }
}

TEST(Prompt, DateAndTime) {
    Emulator emulator;
    pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", "[$D|$T]"}}));
    // Waiting for the closing bracket makes sure the whole expansion has arrived before the
    // pattern is checked.
    ASSERT_TRUE(s.WaitFor("]")) << s.Output();
    // Only the shape is checked, since the clock moves: two letters and a dot, then a blank-padded
    // two-digit field, a two-digit field and a four-digit field joined by dots, then a
    // blank-padded hour, minutes, seconds and hundredths after a comma.
    std::regex shape(R"(\[[A-Za-z]{2}\. [ 0-9][0-9]\.[0-9]{2}\.[0-9]{4}\|[ 0-9][0-9]:[0-9]{2}:[0-9]{2},[0-9]{2}\])");
    EXPECT_TRUE(std::regex_search(s.Output(), shape)) << s.Output();
}

TEST(Prompt, LineBreakOnlyAfterANonEmptyLine) {
    Emulator emulator;
    pty::Session& s = emulator.Start(WithEnv({{"CCP-PROMPT", "P>"}}));
    ASSERT_TRUE(s.WaitFor("\r\nP>")) << s.Output();
    s.Settle();
    // An empty line gives one CR LF and the prompt, with no blank line between them.
    s.TypeLine("");
    EXPECT_EQ(s.Settle(), "\r\nP>");
    // A line of only blanks, a comma and @ runs nothing, and after its echo there is again just
    // one line break before the prompt.
    s.TypeLine(" ,@ ");
    EXPECT_EQ(s.Settle(), " ,@ \r\nP>");
    s.TypeLine("NOSUCH");
    std::string after = s.Settle();
    EXPECT_NE(after.find("SYS1041"), std::string::npos) << after;
    // Even after the error message, the output ends in CR LF and the prompt, which is checked on
    // its last four characters.
    EXPECT_EQ(after.substr(after.size() - 4), "\r\nP>") << after;
}

// ------------------------------------------------------------------ drives ---

TEST(Drives, ChangeAndErrors) {
    Emulator emulator;
    pty::Session& s = emulator.StartAtPrompt();
    // A lower-case drive letter changes the drive as well.
    s.TypeLine("b:");
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    // Text after the drive is refused with SYS1003, and the next prompt shows the drive is still
    // B.
    s.TypeLine("B: X");
    ASSERT_TRUE(s.WaitFor("SYS1003")) << s.Output();
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    // Q: gives SYS0015, and again the drive stays B.
    s.TypeLine("Q:");
    ASSERT_TRUE(s.WaitFor("SYS0015")) << s.Output();
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    s.TypeLine("A:");
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

TEST(Drives, AFolderThatIsMissingIsReportedAtStart) {
    Emulator emulator;
    // A names a missing folder inside drive A's own folder and C a missing absolute path. Each
    // gets its own start-up line, and A falls back to the start folder, as its message says.
    pty::Session& s = emulator.StartAtPrompt(WithEnv({{"CPM_DRIVE_A", emulator.driveA / "gone"},
                                                      {"CPM_DRIVE_C", "/nonexistent/cpm/c"}}));
    const std::string& out = s.Output();
    EXPECT_NE(out.find("Laufwerk A: ist der Startordner: CPM_DRIVE_A nennt keinen vorhandenen Ordner.\r\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("Laufwerk C: fehlt: CPM_DRIVE_C nennt keinen vorhandenen Ordner.\r\n"), std::string::npos)
        << out;
    // B: keeps a folder that exists, so no line may name it.
    EXPECT_EQ(out.find("Laufwerk B:"), std::string::npos) << "B: names a folder\n" << out;
}

TEST(Drives, ADriveSelectedByAProgramDoesNotOutlastIt) {
    Emulator emulator;
    emulator.AddProgram("LSELB.COM");
    pty::Session& s = emulator.StartAtPrompt();
    // LSELB selects drive B and prints ON B; once it ends, the prompt is the default one on A
    // again.
    s.TypeLine("LSELB");
    ASSERT_TRUE(s.WaitFor("ON B")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

// ---------------------------------------------------------- program search ---

TEST(ProgramSearch, NamesAndExtensions) {
    Emulator emulator;
    emulator.AddProgram("LGREET.COM");
    emulator.driveA.Write("LGREET.TXT", "text");
    emulator.driveA.MakeFolder("TOOLS");
    // TOOLS.COM sits beside a folder named TOOLS, with INNER.COM inside that folder, and both are
    // copies of LGREET, so either run prints GREETINGS.
    emulator.driveA.CopyIn(pty::TestProgram("LGREET.COM"), "TOOLS.COM");
    emulator.driveA.CopyIn(pty::TestProgram("LGREET.COM"), "TOOLS/INNER.COM");
    pty::Session& s = emulator.StartAtPrompt();
    // All cases share one session. LGREET.TXT and LGREET.SUBX give SYS1041 just like a missing
    // name, while NOSUCH\X, whose folder does not exist, gives SYS0003.
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"lgreet", "GREETINGS"},
        {"LGREET.COM", "GREETINGS"},
        {"@ LGREET", "GREETINGS"},
        {"LGREET.TXT", "SYS1041"},
        {"LGREET.SUBX", "SYS1041"},
        {"NOSUCH", "SYS1041"},
        {"TOOLS", "GREETINGS"},        // TOOLS.COM beside the folder TOOLS
        {"TOOLS\\INNER", "GREETINGS"},
        {"NOSUCH\\X", "SYS0003"},
    };
    // Waiting for the prompt after each case keeps one case's output from mixing with the next.
    for (const Case& c : cases) {
        s.TypeLine(c.line);
        EXPECT_TRUE(s.WaitFor(c.shown)) << c.line << "\n" << s.Output();
        EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << c.line << "\n" << s.Output();
    }
}

TEST(ProgramSearch, BatchFileComesBeforeTheProgram) {
    Emulator emulator;
    emulator.AddProgram("LGREET.COM");
    // LGREET.SUB wins over LGREET.COM: its one line, @LSELB, runs LSELB, and GREETINGS never
    // appears.
    emulator.driveA.Write("LGREET.SUB", "@LSELB\r\n");
    emulator.AddProgram("LSELB.COM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("LGREET");
    EXPECT_TRUE(s.WaitFor("ON B")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    EXPECT_EQ(s.Output().find("GREETINGS"), std::string::npos);
}

TEST(ProgramSearch, PageZeroForTheProgram) {
    Emulator emulator;
    emulator.AddProgram("LARGS.COM", true);
    pty::Session& s = emulator.StartAtPrompt();
    // In F1=0FOO     TXT the drive byte is 0 for no drive, the name is padded to eight characters
    // and the type to three. F2=2 comes from b:, and the tail starts with a blank and keeps the
    // double blank.
    s.TypeLine("b:largs foo.txt b:x.y  extra");
    EXPECT_TRUE(s.WaitFor("D=2 F1=0FOO     TXT F2=2X       Y   T=| FOO.TXT B:X.Y  EXTRA|")) << s.Output();
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    s.TypeLine("B:\\LARGS");
    // With no arguments both FCBs are blank and the tail is empty; D=2 matches the B: written
    // before the program in both lines.
    EXPECT_TRUE(s.WaitFor("D=2 F1=0            F2=0            T=||")) << s.Output();
}

// As in CP/M, a name in the default FCBs ends at = : ; < > and ".", and the
// second FCB begins where the first one's name ended; the tail keeps the
// line as it was typed (upper-cased).
TEST(ProgramSearch, DefaultFcbsEndNamesAtCpmDelimiters) {
    Emulator emulator;
    emulator.AddProgram("LARGS.COM");
    pty::Session& s = emulator.StartAtPrompt();
    // For a.b.c d, the first FCB takes A with type B and ends at the second dot, so the second FCB
    // is parsed from .c as an empty name with type C, and d is never reached. In out=b:in.dat the
    // second FCB starts at the =, so it stays blank even though b:in.dat follows.
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"LARGS DSK:", "F1=0DSK         F2=0            T=| DSK:|"},
        {"LARGS out=b:in.dat", "F1=0OUT         F2=0            T=| OUT=B:IN.DAT|"},
        {"LARGS a.b.c d", "F1=0A       B   F2=0        C   T=| A.B.C D|"},
        {"LARGS x<y z", "F1=0X           F2=0            T=| X<Y Z|"},
        {"LARGS one,b:two", "F1=0ONE         F2=2TWO         T=| ONE,B:TWO|"},
    };
    for (const Case& c : cases) {
        s.TypeLine(c.line);
        EXPECT_TRUE(s.WaitFor(c.shown)) << c.line << "\n" << s.Output();
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    }
}

// A program named like a built-in command is reached with a drive or a
// type: A:RUN and RUN.COM start RUN.COM, RUN alone is the built-in.
TEST(ProgramSearch, AProgramNamedLikeABuiltInCommand) {
    Emulator emulator;
    emulator.driveA.CopyIn(pty::TestProgram("LARGS.COM"), "RUN.COM");
    pty::Session& s = emulator.StartAtPrompt();
    // A drive prefix or the .COM type gets past the built-in, and the program, a copy of LARGS,
    // shows E.INT in its first FCB.
    for (const char* line : {"A:RUN E.INT", "RUN.COM E.INT"}) {
        s.TypeLine(line);
        EXPECT_TRUE(s.WaitFor("F1=0E       INT F2=0            T=| E.INT|")) << line << "\n" << s.Output();
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    }
    s.MarkEnd();
    // Plain RUN reaches the built-in, which answers SYS0110 here.
    s.TypeLine("RUN E.INT");
    EXPECT_TRUE(s.WaitFor("SYS0110")) << "the built-in RUN loads E.INT\n" << s.Output();
}

TEST(ProgramSearch, EachStartRestoresPageZeroTheStackAndTheSystemArea) {
    // Both runs are repeated with each of MARLIN_PATH and MINNOW_PATH as the program started.
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        Emulator emulator;
        emulator.AddProgram("LPAGE.COM");
        pty::Session& s = emulator.StartAtPrompt(e2e::WithProgram(program));
        // First run: registers and 0003h as the process start left them.
        s.TypeLine("LPAGE a");
        ASSERT_TRUE(s.WaitFor("PAGE:ri.\r\n\r\n" + kDefaultPrompt)) << program << s.Output();
        // Second run: the spoilt system area is installed again, BC and
        // 0003h keep what the first run left.
        s.TypeLine("LPAGE a");
        EXPECT_TRUE(s.WaitFor("PAGE:.\r\n\r\n" + kDefaultPrompt)) << program << s.Output();
    }
}

TEST(ProgramSearch, SizeLimitOfAComFile) {
    Emulator emulator;
    // JP 0 at 0100h, then filler up to the size.
    std::string program = "\xC3";
    // 0xC3 followed by two zero bytes is JP 0000h, so FITS.COM ends at once if it loads.
    program += std::string(2, '\0');
    // Counting the three jump bytes, FITS.COM is 0xFD00 bytes long, filling 0100h to FDFFh;
    // BIG.COM is one byte longer and must be refused.
    emulator.driveA.Write("FITS.COM", program + std::string(0xFD00 - 3, 'X'));
    emulator.driveA.Write("BIG.COM", program + std::string(0xFD01 - 3, 'X'));
    emulator.AddProgram("LGREET.COM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("BIG");
    ASSERT_TRUE(s.WaitFor("Programm zu gro\xE1\r\n" + kDefaultPrompt)) << s.Output();
    s.TypeLine("FITS");
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    // A program still loads and runs after both the refused file and the largest one.
    s.TypeLine("LGREET");
    EXPECT_TRUE(s.WaitFor("GREETINGS")) << s.Output();
}

// ------------------------------------------------------------------- Ctrl-C ---

TEST(Interrupt, AtThePrompt) {
    Emulator emulator;
    pty::Session& s = emulator.StartAtPrompt();
    s.Type("DIR");
    // Ctrl-C on a half-typed line shows ^C and gives a fresh prompt, and the next line is read as
    // usual.
    s.Press(pty::Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("^C\r\n")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    s.TypeLine("A:");
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

// Lists the process's open descriptors under /proc/<pid>/fd and compares the last component of
// each link target with name. A process that cannot be listed, or a link that cannot be read,
// counts as not open.
bool HasOpenFile(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // read_symlink clears error on success, so one unreadable entry does not hide later
        // matches.
        if (!error && target.filename() == name) return true;
    }
    return false;
}

TEST(Interrupt, BreakOnEndsAnEndlessLoop) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        Emulator emulator;
        emulator.AddProgram("LSPIN.COM");
        // With BREAK on, Ctrl-C must end even LSPIN's endless loop while it holds SPIN.DAT open.
        pty::Session& s = emulator.StartAtPrompt(e2e::WithProgram(program, {{"BREAK", "on"}}));
        s.TypeLine("LSPIN SPIN.DAT");
        ASSERT_TRUE(s.WaitFor("SPINNING")) << s.Output();
        EXPECT_TRUE(HasOpenFile(s.Pid(), "SPIN.DAT"));
        s.Press(pty::Key::CtrlC);
        ASSERT_TRUE(s.WaitFor("^C\r\n")) << s.Output();
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
        // The file LSPIN opened was held by the emulator's process and must be closed once the
        // program is ended.
        EXPECT_FALSE(HasOpenFile(s.Pid(), "SPIN.DAT"));
        // The program's bytes are unchanged in memory: no stop byte was left.
        s.TypeLine("SAVE 1 MEM.BIN");
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
        std::string original = emulator.driveA.Read("LSPIN.COM");
        EXPECT_EQ(emulator.driveA.Read("MEM.BIN").substr(0, original.size()), original);
    }
}

TEST(Interrupt, BothOffEndsTheProgramAtItsNextConsoleCall) {
    Emulator emulator;
    emulator.AddProgram("LDELAY.COM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("LDELAY");
    ASSERT_TRUE(s.WaitFor("WAITING")) << s.Output();
    s.Press(pty::Key::CtrlC);
    // Without BREAK set, the program is ended only at its next console call, which may come late,
    // hence the longer wait.
    ASSERT_TRUE(s.WaitFor("^C\r\n", 60s)) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    // FINISHED would mean LDELAY ran to its end despite Ctrl-C.
    EXPECT_EQ(s.Output().find("FINISHED"), std::string::npos) << s.Output();
}

TEST(Interrupt, BothOffBiosConsoleSeesControlC) {
    Emulator emulator;
    emulator.AddProgram("LPOLL.COM");
    pty::Session& s = emulator.StartAtPrompt(WithEnv({{"BREAK", "OFF"}, {"DEBUG", "OFF"}}));
    s.TypeLine("LPOLL");
    ASSERT_TRUE(s.WaitFor("POLLING")) << s.Output();
    s.Press(pty::Key::CtrlC);
    // With BREAK and DEBUG off, Ctrl-C reaches the program's console reads as the key 03h, which
    // LPOLL prints before it ends.
    ASSERT_TRUE(s.WaitFor("KEY=03\r\n")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

// ---------------------------------------------------------------- settings ---

TEST(Settings, AsciiSizeMasksConsoleOutput) {
    // 7_BIT, even with a leading blank, lower case and text after a comma, clears bit 7 of each
    // output byte, so 0xE1 becomes 0x61, a. 8_BIT and the unrecognised 7BIT pass the byte through
    // unchanged.
    struct Case {
        const char* value;
        std::string shown;
    } cases[] = {
        {"7_BIT", "<a>a"},
        {" 7_bit, more", "<a>a"},
        {"8_BIT", "<\xE1>\xE1"},
        {"7BIT", "<\xE1>\xE1"},
    };
    for (const Case& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LHIGH.COM");
        pty::Session& s = emulator.StartAtPrompt(WithEnv({{"ASCII_SIZE", c.value}}));
        s.TypeLine("LHIGH");
        EXPECT_TRUE(s.WaitFor(c.shown + "\r\n" + kDefaultPrompt)) << c.value << "\n" << s.Output();
    }
}

TEST(Settings, DebugOnStopsBeforeTheFirstInstruction) {
    Emulator emulator;
    emulator.AddProgram("LGREET.COM");
    // With DEBUG on, the debugger stops at 0100h before the first instruction, without an
    // interruption message, and G then runs the program.
    pty::Session& s = emulator.StartAtPrompt(WithEnv({{"DEBUG", "on"}}));
    s.TypeLine("LGREET");
    ASSERT_TRUE(s.WaitFor("->")) << s.Output();
    EXPECT_EQ(s.Output().find("Programmunterbrechung"), std::string::npos) << s.Output();
    EXPECT_NE(s.Output().find("0100"), std::string::npos) << s.Output();
    s.TypeLine("G");
    ASSERT_TRUE(s.WaitFor("GREETINGS")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();  // the program's end leaves the debugger
}

TEST(Settings, DebugOnControlCStopsInTheDebugger) {
    Emulator emulator;
    emulator.AddProgram("LSPIN.COM");
    // Here Ctrl-C stops the spinning program in the debugger with SPIN.DAT still open; Q leaves
    // the debugger, and then the file is closed.
    pty::Session& s = emulator.StartAtPrompt(WithEnv({{"DEBUG", "ON"}, {"BREAK", "ON"}}));
    s.TypeLine("LSPIN SPIN.DAT");
    ASSERT_TRUE(s.WaitFor("->")) << s.Output();
    s.TypeLine("G");
    ASSERT_TRUE(s.WaitFor("SPINNING")) << s.Output();
    s.Press(pty::Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("->")) << s.Output();
    EXPECT_EQ(s.Output().find("Programmunterbrechung"), std::string::npos) << s.Output();
    EXPECT_TRUE(HasOpenFile(s.Pid(), "SPIN.DAT"));
    s.TypeLine("Q");
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    EXPECT_FALSE(HasOpenFile(s.Pid(), "SPIN.DAT"));
}


// ---------------------------------------------------- Ctrl-C and batch jobs ---

TEST(Interrupt, DuringABatchJobAsksWhetherToEndIt) {
    // A lower-case j ends the job, so LGREET never runs; N lets the job go on to its next line,
    // LGREET.
    struct Case {
        const char* answer;
        bool continues;
    } cases[] = {{"j", false}, {"N", true}};
    for (const Case& c : cases) {
        Emulator emulator;
        emulator.AddProgram("LDELAY.COM");
        emulator.AddProgram("LGREET.COM");
        emulator.driveA.Write("JOB.SUB", "LDELAY\r\nLGREET\r\n");
        pty::Session& s = emulator.StartAtPrompt(WithEnv({{"BREAK", "ON"}}));
        s.TypeLine("JOB");
        ASSERT_TRUE(s.WaitFor("WAITING")) << s.Output();
        s.Press(pty::Key::CtrlC);
        ASSERT_TRUE(s.WaitFor("^C\r\n")) << s.Output();
        ASSERT_TRUE(s.WaitFor("(J/N)")) << s.Output();
        s.TypeLine(c.answer);
        if (c.continues) {
            EXPECT_TRUE(s.WaitFor("GREETINGS")) << s.Output();
        }
        EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
        // Settle collects any late output, so a GREETINGS printed after the prompt would still be
        // seen.
        s.Settle();
        EXPECT_EQ(s.Output().find("GREETINGS") != std::string::npos, c.continues) << c.answer << s.Output();
    }
}

}  // namespace
