// Keys and edited lines at a real terminal: the driver program reads with
// ReadKey, PeekKey and ReadLine in console mode and reports what it got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pty_session.h"

using pty::Key;

namespace {

pty::Options Driver(std::vector<std::string> steps, const char* locale = "C") {
    pty::Options options;
    options.program = KEYBOARD_DRIVER_PATH;
    options.args = std::move(steps);
    options.env["LC_ALL"] = locale;
    return options;
}

}  // namespace

TEST(KeyboardInput, ExtendedKeyArrivesAsTwoCharacters) {
    pty::Session s(Driver({"k", "p", "k", "p"}));
    ASSERT_TRUE(s.WaitFor("> k")) << s.Output();
    s.Press(Key::F1);
    // The scan code is handed out without another key: peek sees it, the
    // second ReadKey returns it at once, and then nothing is waiting.
    ASSERT_TRUE(s.WaitFor("K 00\r\nP 3B\r\n> k\r\nK 3B\r\nP --\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(KeyboardInput, TheLetterAtE0hIsOneCharacter) {
    pty::Session s(Driver({"k", "p"}, "C.UTF-8"));
    ASSERT_TRUE(s.WaitFor("> k")) << s.Output();
    s.Type("\xC3\x93");  // Ó, E0h in the code page
    ASSERT_TRUE(s.WaitFor("K E0\r\nP --\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(KeyboardInput, PeekLeavesAWaitingKeyForReadKey) {
    pty::Session s(Driver({"w", "k", "k", "w", "k"}));
    ASSERT_TRUE(s.WaitFor("> w")) << s.Output();
    s.Press(Key::Up);
    ASSERT_TRUE(s.WaitFor("W E0\r\n> k\r\nK E0\r\n> k\r\nK 48\r\n> w")) << s.Output();
    s.Type("a");
    ASSERT_TRUE(s.WaitFor("W 61\r\n> k\r\nK 61\r\nEND")) << s.Output();
    EXPECT_EQ(s.WaitExit(), 0);
}

TEST(KeyboardInput, ReadLineTemplatesCapacityAndLineEnd) {
    struct Case {
        const char* name;
        std::string templateText;
        int capacity;
        std::vector<std::string> keys;
        const char* result;  // count and the bytes up to the zero byte
    } cases[] = {
        {"template recalled", "D 100", 255, {pty::KeyBytes(Key::F3), "\r"}, "L 5: 44 20 31 30 30 00"},
        {"template ignored", "D 100", 255, {"X\r"}, "L 1: 58 00"},
        {"template one shorter than capacity", "ABCD", 5, {pty::KeyBytes(Key::F3), "\r"},
         "L 4: 41 42 43 44 00"},
        {"template as long as capacity not offered", "ABCDE", 5, {pty::KeyBytes(Key::F3), "z\r"},
         "L 1: 7A 00"},
        {"capacity 2 accepts one character", "", 2, {"xy\r"}, "L 1: 78 00"},
        {"empty answer", "", 2, {"\r"}, "L 0: 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pty::Session s(Driver({"t:" + c.templateText, "l" + std::to_string(c.capacity)}));
        ASSERT_TRUE(s.WaitFor("> l\r\n")) << s.Output();
        for (const auto& k : c.keys) s.Type(k);
        ASSERT_TRUE(s.WaitFor(c.result)) << s.Output();
        EXPECT_EQ(s.WaitExit(), 0);
    }
}

TEST(KeyboardInput, EnterEchoesCarriageReturnThenLineFeed) {
    pty::Session s(Driver({"t:D 100", "l255"}));
    ASSERT_TRUE(s.WaitFor("> l\r\n")) << s.Output();
    s.Press(Key::F3);
    s.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("L 5:")) << s.Output();
    // The recalled template is echoed, then the editor's carriage return and
    // exactly one line feed before the next output.
    std::string screen = s.Output();
    size_t echo = screen.find("D 100");
    ASSERT_NE(echo, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(echo, 12), "D 100\r\nL 5: ") << screen;
}
