// Start-up: the terminal check, the banner and the options /C and /K.
#include <gtest/gtest.h>

#include "tests/e2e/emulator_fixture.h"

namespace {

using e2e::Emulator;
using e2e::kDefaultPrompt;
using e2e::WithArgs;

TEST(StartUp, BannerThenPrompt) {
    Emulator emulator;
    pty::Session& s = emulator.Start();
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    const std::string& out = s.Output();
    // Position 0 means the output begins exactly with the CR LF and the banner; \x81 is the code
    // page 850 byte for ü.
    EXPECT_EQ(out.find("\r\nCP/M - Emulator f\x81r Z80\r\nOS/2 - Version 2.1 "), 0u) << out;
    // The banner ends with a line feed, CR LF, then the prompt's CR LF.
    size_t prompt = out.find("\n\r\n\r\n(A:\\)");
    ASSERT_NE(prompt, std::string::npos) << out;
    // The byte before the matched LF must not be CR, so the banner's last line really ends with a
    // bare LF.
    EXPECT_NE(out[prompt - 1], '\r') << out;
}

TEST(StartUp, MinnowShowsTheSameBanner) {
    Emulator emulator;
    // The same test is run against the minnow binary, which is started in place of marlin.
    pty::Session& s = emulator.Start(e2e::WithProgram(MINNOW_PATH));
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    EXPECT_NE(s.Output().find("CP/M - Emulator f\x81r Z80"), std::string::npos);
}

TEST(StartUp, RefusesRedirectedOutputOnTheTerminal) {
    Emulator emulator;
    std::string file = emulator.driveA / "out.txt";
    pty::Options options = WithArgs({"/C", "LGREET"});
    // Standard output goes to a file while the session is at a terminal; the emulator must refuse
    // this with status 255 and write nothing into the file.
    options.stdoutFile = file;
    pty::Session& s = emulator.Start(options);
    EXPECT_EQ(s.WaitExit(), 255);
    // The terminal is still in its own mode here and adds a CR to each LF.
    EXPECT_NE(s.Output().find("Programm unterst\x81tzt keine Umleitung von\r"), std::string::npos) << s.Output();
    EXPECT_NE(s.Output().find("\nStandard Input / Output !\r"), std::string::npos) << s.Output();
    EXPECT_EQ(emulator.driveA.Read("out.txt"), "");
}

TEST(StartUp, SlashCRunsTheCommandAndEndsWithStatus1) {
    // The option is accepted in either case, and the lower-case program name still finds
    // LGREET.COM.
    for (const char* option : {"/C", "/c"}) {
        Emulator emulator;
        emulator.AddProgram("LGREET.COM");
        pty::Session& s = emulator.Start(WithArgs({option, "lgreet"}));
        EXPECT_TRUE(s.WaitFor("GREETINGS")) << s.Output();
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
        // /C ends after its command, so the prompt must never appear.
        EXPECT_EQ(s.Output().find(kDefaultPrompt), std::string::npos) << s.Output();
    }
}

TEST(StartUp, ArgumentsInUtf8NameFilesWithUmlauts) {
    Emulator emulator;
    // The name on disk is upper case in UTF-8 while the argument is lower case, so under C.UTF-8
    // the emulator has to upper-case ü to Ü to find the file.
    emulator.driveA.Write("GR\xC3\x9CSS.TXT", "hallo\r\n");
    pty::Options options = WithArgs({"/C", "TYPE", "gr\xC3\xBCss.txt"});
    options.env["LC_ALL"] = "C.UTF-8";
    pty::Session& s = emulator.Start(options);
    EXPECT_TRUE(s.WaitFor("hallo\r\n")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
}

// Without a locale (or with C or POSIX) the banner, typed keys and names on
// disk are UTF-8, as today's terminals expect; CPM_CHARSET=CP850 keeps the
// code page's own bytes everywhere.
TEST(StartUp, WithoutALocaleTextsAreUtf8) {
    struct Case {
        const char* why;
        std::map<std::string, std::string> env;
        bool utf8;
    } cases[] = {
        {"no locale", {}, true},
        {"LANG=C", {{"LANG", "C"}}, true},
        {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, true},
        {"no locale, CPM_CHARSET=CP850", {{"CPM_CHARSET", "CP850"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Emulator emulator;
        // In the CP850 case the name on disk and the typed name are single code-page bytes; in
        // every other case they are two-byte UTF-8 sequences.
        emulator.driveA.Write(c.utf8 ? "GR\xC3\x9CSS.TXT" : "GR\x9ASS.TXT", "hallo\r\n");
        pty::Options options;
        options.env = c.env;
        // Removing the inherited locale variables keeps the test runner's own locale out of the
        // cases that are meant to run without one.
        options.unsetEnv = {"LC_ALL", "LC_CTYPE", "LANG"};
        pty::Session& s = emulator.Start(options);
        ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
        std::string banner = c.utf8 ? "CP/M - Emulator f\xC3\xBCr Z80" : "CP/M - Emulator f\x81r Z80";
        EXPECT_NE(s.Output().find(banner), std::string::npos) << s.Output();
        s.TypeLine(c.utf8 ? "TYPE gr\xC3\xBCss.txt" : "TYPE gr\x81ss.txt");
        EXPECT_TRUE(s.WaitFor("hallo\r\n")) << s.Output();
        s.TypeLine("EXIT");
        // EXIT typed at the interactive prompt ends the run with status 1, the same status /C
        // gives.
        EXPECT_EQ(s.WaitExit(), 1) << s.Output();
    }
}

TEST(StartUp, SlashCAloneEndsAtOnce) {
    Emulator emulator;
    pty::Session& s = emulator.Start(WithArgs({"/C"}));
    // /C without a command ends at once with status 1, and no prompt is awaited.
    EXPECT_EQ(s.WaitExit(), 1) << s.Output();
}

TEST(StartUp, SlashKRunsTheCommandAndStays) {
    Emulator emulator;
    emulator.AddProgram("LGREET.COM");
    pty::Session& s = emulator.Start(WithArgs({"/K", "LGREET"}));
    ASSERT_TRUE(s.WaitFor("GREETINGS")) << s.Output();
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    s.TypeLine("EXIT");
    // /K runs its command and then keeps the prompt; only the typed EXIT ends the run, with status
    // 1.
    EXPECT_EQ(s.WaitExit(), 1);
}

TEST(StartUp, OtherArgumentsAreReportedAndIgnored) {
    // A dash option, a bare slash and an unknown slash option are each reported with SYS1003, yet
    // start-up goes on to the prompt.
    for (const char* argument : {"-x", "/", "/Q"}) {
        Emulator emulator;
        pty::Session& s = emulator.Start(WithArgs({argument}));
        ASSERT_TRUE(s.WaitFor("SYS1003")) << argument << s.Output();
        EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << argument << s.Output();
    }
}

}  // namespace
