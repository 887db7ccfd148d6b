// Keys, lines and Ctrl-C at a real terminal, through a small driver that
// calls the keyboard services and reports what they returned.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/sanitizer.h"
#include "tests/support/pty_session.h"

using pty::Key;

namespace {

pty::Options Driver(std::vector<std::string> steps, const char* locale = "C") {
    pty::Options options;
    options.program = HOST_KEYBOARD_DRIVER;
    options.args = std::move(steps);
    options.env["LC_ALL"] = locale;
    return options;
}

}  // namespace

TEST(HostKeyboard, TerminalSequencesBecomeExtendedKeys) {
    struct Case {
        std::string typed;
        const char* key;
    } cases[] = {
        {pty::KeyBytes(Key::F1), "00 3B"},   {pty::KeyBytes(Key::F3), "00 3D"},
        {pty::KeyBytes(Key::F10), "00 44"},  {pty::KeyBytes(Key::Up), "E0 48"},
        {pty::KeyBytes(Key::Left), "E0 4B"}, {pty::KeyBytes(Key::Right), "E0 4D"},
        {pty::KeyBytes(Key::Home), "E0 47"}, {pty::KeyBytes(Key::End), "E0 4F"},
        {pty::KeyBytes(Key::PageDown), "E0 51"}, {pty::KeyBytes(Key::Delete), "E0 53"},
        {"\x1bOP", "00 3B"},                 // F1 in application mode
        {"\x1b[1;5C", "E0 4D"},              // Ctrl+Right: the modifier is dropped
        {"\x1b[[A", "00 3B"},                // F1 of the Linux console
        {"\x7f", "08 0E"},                   // Backspace sends DEL
        {"\x1a", "1A 00"},                   // Ctrl-Z is an ordinary key
        {"\x13", "13 00"},                   // and so is Ctrl-S
        {"\x11", "11 00"},                   // Ctrl-Q
        {"\x16", "16 00"},                   // Ctrl-V (no literal-next)
        {"\x0f", "0F 00"},                   // Ctrl-O (no output discard)
        {"\x17", "17 00"},                   // Ctrl-W
        {"\x15", "15 00"},                   // Ctrl-U
        {"\r", "0D 00"},                     // Enter stays a carriage return
    };
    std::vector<std::string> steps(std::size(cases), "k");
    pty::Session s(Driver(steps));
    for (const Case& c : cases) {
        ASSERT_TRUE(s.WaitFor("> k\r\n")) << s.Output();
        s.Type(c.typed);
        EXPECT_TRUE(s.WaitFor(std::string("K ") + c.key + "\r\n")) << c.key << "\n" << s.Output();
    }
    EXPECT_TRUE(s.WaitFor("END"));
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, ALoneEscapeIsEscapeAfterAShortWait) {
    pty::Session s(Driver({"k", "k"}));
    ASSERT_TRUE(s.WaitFor("> k\r\n")) << s.Output();
    s.Press(Key::Escape);
    ASSERT_TRUE(s.WaitFor("K 1B 01\r\n")) << s.Output();
    s.Type("\x1b" "x");  // Alt+x: Escape, then the x
    ASSERT_TRUE(s.WaitFor("K 1B 01\r\n")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, PeekShowsTheKeyAndLeavesIt) {
    pty::Session s(Driver({"p", "w", "p", "k", "p"}));
    ASSERT_TRUE(s.WaitFor("P --\r\n> w\r\n")) << s.Output();
    s.Press(Key::Down);
    EXPECT_TRUE(s.WaitFor("W E0 50\r\n> p\r\nP E0 50\r\n> k\r\nK E0 50\r\n> p\r\nP --\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, HandleZeroReadsKeysAsBytes) {
    pty::Session s(Driver({"d", "d"}));
    ASSERT_TRUE(s.WaitFor("> d\r\n")) << s.Output();
    s.Type("abc" + pty::KeyBytes(Key::F1));
    // The extended key does not fit the fourth byte: it comes whole next.
    ASSERT_TRUE(s.WaitFor("D 3 61 62 63\r\n> d\r\nD 2 00 3B\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, Utf8InputArrivesInCodePage850) {
    pty::Session s(Driver({"k", "k", "k"}, "C.UTF-8"));
    ASSERT_TRUE(s.WaitFor("> k\r\n")) << s.Output();
    s.Type("\xC3\xA4");  // ä
    ASSERT_TRUE(s.WaitFor("K 84 00\r\n")) << s.Output();
    s.Type("\xE2\x82\xAC" "\xC3\x9F");  // €, which the code page lacks, then ß
    ASSERT_TRUE(s.WaitFor("K E1 00\r\n")) << s.Output();
    s.Type("a");
    ASSERT_TRUE(s.WaitFor("K 61 00\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, LineEditorRecallsEditsAndLimits) {
    std::string f3 = pty::KeyBytes(Key::F3), right = pty::KeyBytes(Key::Right), f1 = pty::KeyBytes(Key::F1);
    const std::string longLine(200, 'x');  // typed faster than it is read
    struct Case {
        const char* step;
        std::string typed;
        std::string result;
        std::string echo;  // the screen up to the report
    } cases[] = {
        {"l255", longLine + "\r", "L 200 |" + longLine + "|CR", longLine + "\rL"},
        {"l255:D 100", f3 + "\r", "L 5 |D 100|CR", "D 100\rL"},
        {"l255:D 100", right + f1 + "X" + f3 + "\r", "L 5 |D X00|CR", "D X00\rL"},
        {"l255", "AB\x7f" "C\r", "L 2 |AC|CR", "AB\b \bC\rL"},
        {"l255:OLD", "ABC\x1b" "D\r", "L 1 |D|CR", "ABC\b \b\b \b\b \bD\rL"},
        {"l3", "ABCD\r", "L 2 |AB|CR", "AB\a\a\rL"},
        {"l3:XYZ", f3 + "\r", "L 2 |XY|CR", "XY\rL"},  // a template never outgrows the line
        {"l2", "\r", "L 0 ||CR", "\rL"},
        {"l255", "x\xE0y\r", "L 3 |x\xE0y|CR", "x\xE0y\rL"},  // E0h typed is the letter, no extended key
    };
    for (const Case& c : cases) {
        pty::Session s(Driver({c.step}));
        ASSERT_TRUE(s.WaitFor(std::string("> ") + c.step + "\r\n")) << s.Output();
        s.Type(c.typed);
        ASSERT_TRUE(s.WaitFor(c.result)) << c.step << "\n" << s.Output();
        EXPECT_NE(s.Output().find(c.echo + " "), std::string::npos) << c.step << "\n" << s.Output();
        EXPECT_EQ(s.WaitExit(), 0);
    }
}

TEST(HostKeyboard, CtrlCLeavesAWaitOnlyWhenTheCheckSaysSo) {
    pty::Session s(Driver({"c", "k", "s", "k"}));
    ASSERT_TRUE(s.WaitFor("> k\r\n")) << s.Output();
    s.Press(Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("INT\r\n> s\r\n> k\r\n")) << s.Output();
    s.Press(Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("CHECK\r\n")) << s.Output();
    s.Type("z");  // the wait went on and takes the next key
    ASSERT_TRUE(s.WaitFor("K 7A 00\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, CtrlCShortensASleepOnlyWhenTheCheckLeaves) {
    pty::Session s(Driver({"c", "z60000", "s", "z300"}));
    ASSERT_TRUE(s.WaitFor("> z60000\r\n")) << s.Output();
    s.Press(Key::CtrlC);
    ASSERT_TRUE(s.WaitFor("INT\r\n> s\r\n> z300\r\n")) << s.Output();
    s.Press(Key::CtrlC);
    EXPECT_TRUE(s.WaitFor("CHECK\r\nZ\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, ExitStatusIsEightBits) {
    for (auto [code, status] : {std::pair{"x1", 1}, std::pair{"x65535", 255}, std::pair{"x300", 44}}) {
        pty::Session s(Driver({code}));
        EXPECT_EQ(s.WaitExit(), status) << code;
    }
}

TEST(HostKeyboard, OutputIsWrittenAlsoWhenTheProgramEndsWithoutExit) {
    pty::Session s(Driver({"rLAST WORDS"}));
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_NE(s.Output().find("LAST WORDS"), std::string::npos) << s.Output();
}

TEST(HostKeyboard, ShellGetsTheTerminalsOwnSettingsAndGivesThemBack) {
    pty::Session s(Driver({"!stty -a", "k"}));
    ASSERT_TRUE(s.WaitFor("X 0 0\r\n")) << s.Output();
    std::string settings = s.Output();
    for (const char* flag : {"icanon", "echo", "icrnl", "opost", "ixon", "isig"}) {
        size_t at = settings.find(std::string(flag) + " ");
        ASSERT_NE(at, std::string::npos) << flag;
        EXPECT_NE(settings[at - 1], '-') << flag << " is off in the child\n" << settings;
    }
    s.MarkEnd();
    s.Type("q");  // raw again: the key arrives alone, without echo
    ASSERT_TRUE(s.WaitFor("K 71 00\r\nEND")) << s.Output();
    std::string after = s.Output().substr(s.Output().find("X 0 0"));
    EXPECT_EQ(after.find('q'), std::string::npos) << after;
    EXPECT_EQ(s.WaitExit(), 0);
}

// The driver runs between two reports of the terminal's settings by a
// shell that leaves them alone; both reports must agree however the
// driver ends.
void ExpectSettingsComeBack(const char* name, const std::string& steps) {
    SCOPED_TRACE(name);
    pty::Options options = Driver({});
    options.program = "/bin/sh";
    options.args = {"-c", std::string("ulimit -c 0; echo \"B $(stty -g)\"; '") + HOST_KEYBOARD_DRIVER + "' " + steps +
                              "; echo \"A $(stty -g)\"; echo DONE"};
    pty::Session s(options);
    ASSERT_TRUE(s.WaitFor("DONE")) << s.Output();
    std::string out = s.Output();
    auto settings = [&](const char* mark) {
        size_t at = out.find(mark);
        return at == std::string::npos ? std::string() : out.substr(at + 2, out.find_first_of("\r\n", at) - at - 2);
    };
    ASSERT_FALSE(settings("B ").empty()) << out;
    EXPECT_EQ(settings("A "), settings("B ")) << out;
    s.WaitExit();
}

TEST(HostKeyboard, TerminalSettingsComeBackOnEveryWayOut) {
    struct Case {
        const char* name;
        std::string steps;
    } cases[] = {
        {"DosExit", "x1"},
        {"return from main", "rBYE"},
        {"SIGTERM", "q15"},
        {"SIGHUP", "q1"},
        {"SIGUSR1", "q10"},
        {"a SHELL child that left the terminal raw", "'!stty raw -echo' x0"},
    };
    for (const Case& c : cases) ExpectSettingsComeBack(c.name, c.steps);
}

TEST(HostKeyboard, TerminalSettingsComeBackAfterACrash) {
    if (kSanitizerOwnsSegv)
        GTEST_SKIP() << "AddressSanitizer handles SIGSEGV and stack overflows itself";
    ExpectSettingsComeBack("SIGSEGV", "q11");
    ExpectSettingsComeBack("a stack overflow", "o");
}

// Stopped from outside and continued after a shell had the terminal: the
// console mode is taken again, keys arrive alone and without echo.
TEST(HostKeyboard, ConsoleModeComesBackAfterAStop) {
    pty::Session s(Driver({"u", "k"}));
    ASSERT_TRUE(s.WaitFor("> u")) << s.Output();
    int status = 0;
    ASSERT_EQ(waitpid(s.Pid(), &status, WUNTRACED), s.Pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    kill(s.Pid(), SIGCONT);
    ASSERT_TRUE(s.WaitFor("> k\r\n")) << s.Output();
    s.MarkEnd();
    s.Type("z");
    ASSERT_TRUE(s.WaitFor("K 7A 00\r\n")) << s.Output();
    EXPECT_EQ(s.OutputSinceMark().find('z'), std::string::npos) << s.OutputSinceMark();
    EXPECT_EQ(s.WaitExit(), 0);
}

// A paste longer than the layer's read buffer reaches a program that only
// polls: the bytes left in the terminal are found without a new signal.
TEST(HostKeyboard, PollingTakesAWholeLongPaste) {
    pty::Session s(Driver({"b300", "n600"}));
    ASSERT_TRUE(s.WaitFor("BUSY\r\n")) << s.Output();
    s.Type(std::string(600, 'a'));
    EXPECT_TRUE(s.WaitFor("N 600\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, OutputIsSeenWhileTheProgramWorksOn) {
    pty::Session s(Driver({"b5000"}));
    EXPECT_TRUE(s.WaitFor("BUSY\r\n", std::chrono::milliseconds(2500))) << s.Output();
    EXPECT_TRUE(s.Running());
}

TEST(HostKeyboard, ScreenOutputIsUtf8UnderAUtf8Locale) {
    pty::Session s(Driver({"l10:f\x81r"}, "C.UTF-8"));
    ASSERT_TRUE(s.WaitFor("> l10:f\xC3\xBCr\r\n")) << s.Output();
    s.Type(pty::KeyBytes(Key::F3) + "\r");
    EXPECT_TRUE(s.WaitFor("f\xC3\xBCr\rL 3 |f\xC3\xBCr|CR")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(HostKeyboard, RedirectedOutputIsRefused) {
    pty::TempFolder folder;
    pty::Options options = Driver({"k"});
    options.stdoutFile = folder / "out.txt";
    pty::Session s(options);
    EXPECT_EQ(s.WaitExit(), 255);
}
