// Real CP/M programs from the shared folder, run as a user would at the
// prompt. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/emulator_fixture.h"

namespace {

using e2e::Emulator;
using e2e::kDefaultPrompt;
using namespace std::chrono_literals;

// Copies the named shared files to drive A:, or returns false.
bool CopyShared(Emulator& emulator, std::initializer_list<const char*> names) {
    // Stops at the first name whose shared path comes back empty and returns false; files copied
    // before that stay on drive A, which does no harm because the caller then skips the test.
    for (const char* name : names) {
        std::string path = pty::SharedProgram(name);
        if (path.empty()) return false;
        emulator.driveA.CopyIn(path, name);
    }
    return true;
}

// Expands to a bare if statement whose GTEST_SKIP returns from the enclosing test body, so it must
// be written directly in a TEST body, before the session is started.
#define REQUIRE_SHARED(emulator, ...)                                           \
    if (!CopyShared(emulator, {__VA_ARGS__})) GTEST_SKIP() << "no shared CP/M programs"

TEST(RealPrograms, MbasicStarsAndSystem) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "MBASIC.COM", "STARS.BAS");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("MBASIC STARS");
    // Twenty separate waits for "*", each allowed up to 20 s, show that the program is running and
    // printing before the break is sent.
    for (int star = 0; star < 20; ++star) ASSERT_TRUE(s.WaitFor("*", 20s)) << s.Output();
    s.Press(pty::Key::CtrlC);
    // BASIC either breaks into its own prompt or is ended by the break.
    std::string seen;
    // Polls at most 50 times for 200 ms each, about 10 s in all, and stops as soon as the
    // collected output holds either BASIC's "Ok" or the CP/M prompt.
    for (int i = 0; i < 50 && seen.find("Ok") == std::string::npos &&
                        seen.find(kDefaultPrompt) == std::string::npos;
         ++i) {
        seen += s.Settle(200ms);
    }
    // SYSTEM is typed only when BASIC stayed at its own prompt; otherwise the CP/M prompt is
    // already there and the wait below finds it.
    if (seen.find("Ok") != std::string::npos) s.TypeLine("SYSTEM");
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt, 20s)) << s.Output();
}

TEST(RealPrograms, MbasicSystemReturns) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "MBASIC.COM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("MBASIC");
    ASSERT_TRUE(s.WaitFor("Ok", 20s)) << s.Output();
    s.TypeLine("PRINT 2+2");
    // The spaces around the 4 match MBASIC's number output, with a space for the sign and a
    // trailing space, rather than any other 4.
    ASSERT_TRUE(s.WaitFor(" 4 ")) << s.Output();
    s.TypeLine("SYSTEM");
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

TEST(RealPrograms, AssembleLoadAndRunHello) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "ASM.COM", "LOAD.COM", "HELLO.ASM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("ASM HELLO");
    ASSERT_TRUE(s.WaitFor("END OF ASSEMBLY", 20s)) << s.Output();
    // Waiting for the prompt as well makes sure ASM has ended before HELLO.HEX is checked on the
    // host folder.
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
    EXPECT_TRUE(emulator.driveA.Exists("HELLO.HEX"));
    // LOAD turns HELLO.HEX into HELLO.COM, which the next step runs by name.
    s.TypeLine("LOAD HELLO");
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt, 20s)) << s.Output();
    EXPECT_TRUE(emulator.driveA.Exists("HELLO.COM"));
    s.TypeLine("HELLO");
    EXPECT_TRUE(s.WaitFor("Hello, World!")) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

TEST(RealPrograms, EdCreatesATextFile) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "ED.COM");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("ED NEW.TXT");
    ASSERT_TRUE(s.WaitFor("*", 20s)) << s.Output();
    // In ED, i starts inserting, Ctrl-Z ends the insert and returns to the * prompt, and e writes
    // the file and leaves.
    s.TypeLine("i");
    s.TypeLine("first line");
    s.TypeLine("second line");
    s.Press(pty::Key::CtrlZ);
    ASSERT_TRUE(s.WaitFor("*")) << s.Output();
    s.TypeLine("e");
    ASSERT_TRUE(s.WaitFor(kDefaultPrompt, 20s)) << s.Output();
    std::string text = emulator.driveA.Read("NEW.TXT");
    // Only the first 24 bytes are compared: "first line\r\n" is 12 and "second line\r" is 12, so
    // whatever the file holds after the second CR is not checked.
    EXPECT_EQ(text.substr(0, 24), "first line\r\nsecond line\r") << text;
}

TEST(RealPrograms, StatListsFiles) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "STAT.COM", "STARS.BAS");
    pty::Session& s = emulator.StartAtPrompt();
    s.TypeLine("STAT *.*");
    // STAT must list STARS.BAS before its free-space line, and the prompt must return after that.
    ASSERT_TRUE(s.WaitFor("STARS", 20s)) << s.Output();
    ASSERT_TRUE(s.WaitFor("BYTES REMAINING ON A:", 20s)) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt)) << s.Output();
}

TEST(RealPrograms, DumpShowsTheFile) {
    Emulator emulator;
    REQUIRE_SHARED(emulator, "DUMP.COM", "STARS.BAS");
    pty::Session& s = emulator.StartAtPrompt();
    // The offset 0000 at the front ties the match to the first dump line, which holds the file's
    // first bytes.
    s.TypeLine("DUMP STARS.BAS");
    // "10 FOR" in hexadecimal.
    ASSERT_TRUE(s.WaitFor("0000 31 30 20 46 4F 52", 20s)) << s.Output();
    EXPECT_TRUE(s.WaitFor(kDefaultPrompt, 20s)) << s.Output();
}

}  // namespace
