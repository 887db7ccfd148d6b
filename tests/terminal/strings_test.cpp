// The strings filter and the reset, byte for byte: what of a program's
// output reaches the terminal, however the output is cut into calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal.h"

namespace {

// Code page bytes as "#", so that what went through the encoder shows.
size_t MarkText(const char* text, size_t length, char* out) {
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(text[i]) >= 0x80 ? '#' : text[i];
    return length;
}

// One program's output in the given pieces, then its end.
std::string Output(const std::vector<std::string>& pieces, bool raw, bool atTerminal = false,
                TerminalType type = TerminalType::Ansi) {
    terminal::SetTextEncoder(raw ? nullptr : MarkText);
    std::string out;
    terminal::StartProgram(type, atTerminal, &out);
    out.clear();
    for (const std::string& piece : pieces)
        terminal::WriteProgramOutput(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &out);
    terminal::EndProgram(&out);
    return out;
}

struct Case {
    const char* why;
    std::string in;
    std::string out;
    bool raw = false;
};

TEST(StringsFilter, DropsEveryStringWholeAndNothingElse) {
    std::string x1024(1024, 'x');
    const Case cases[] = {
        {"OSC 52 ended by BEL", "A\x1b]52;c;cm0gLXJmIH4=\aB", "AB"},
        {"title ended by ESC \\", "A\x1b]0;T\x1b\\B", "AB"},
        {"DCS, SOS, PM, APC", "A\x1bPq\x1b\\B\x1bXs\x1b\\C\x1b^p\x1b\\D\x1b_a\x1b\\E", "ABCDE"},
        {"CAN and SUB end a string and go with it", "A\x1b]0;T\x18" "B\x1bPx\x1a" "C", "ABC"},
        {"an ESC that starts another sequence ends the string and stays",
         "A\x1b]0;T\x1b[7mB", "A\x1b[7mB"},
        {"an ESC that starts another string", "\x1b]0;a\x1b]0;b\aC", "C"},
        {"the bound ends a string that never ends", "\x1b]" + x1024 + "Y", "Y"},
        {"within the bound it is still a string", "\x1b]" + x1024.substr(1) + "\aY", "Y"},
        {"after the bound the rest is text", "\x1b]" + x1024 + "zz\a", "zz\a"},
        {"other sequences pass", "\x1b[7mA\x1b[m\x1b" "7\x1b(0q\x1b(B", "\x1b[7mA\x1b[m\x1b" "7\x1b(0q\x1b(B"},
        {"ESC ESC ]: the first ESC means nothing", "\x1b\x1b]0;x\aB", "B"},
        {"no ESC left waiting before a dropped string", "\x1b\x1b]x\a]0;T\a", "]0;T\a"},
        {"a string open at the end is dropped", "A\x1b]0;never ended", "A"},
        {"an ESC at the end is dropped", "A\x1b", "A"},
        {"controls between ESC and ] act first", "\x1b\a\x7f]0;T\aB", "\a\x7f" "B"},
        {"ESC CAN is no sequence", "\x1b\x18]0;T\a", "\x1b\x18]0;T\a"},
        {"intermediates before ] drop it too", "\x1b.+]52;x\aB\x1b(\a]0;T\aC", "B\aC"},
        {"other sequences with intermediates pass", "\x1b(0q\x1b#8", "\x1b(0q\x1b#8"},
        {"ESC before code page text is dropped", "\x1b\x81P\x1b\\", "#P\x1b\\"},
        {"raw too", "\x1b\xDD" "0;T\aB", "\xDD" "0;T\aB", true},
        {"ESC before an 8-bit OSC", "\x1b\x9D" "0;T\x9C]0;U\a", "]0;U\a", true},
        {"8-bit forms are text under UTF-8", "A\x9D" "0;T\x9C" "B\x90q", "A#0;T#B#q"},
        {"8-bit OSC and DCS where bytes reach the terminal raw", "A\x9D" "0;T\x9C" "B\x90q\x1b\\C", "ABC", true},
        {"an 8-bit control ends a raw string and acts", "\x9D" "0;T\x9B" "1mB", "\x9B" "1mB", true},
        {"8-bit text outside strings passes raw", "gr\x81\xE1", "gr\x81\xE1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Output({c.in}, c.raw), c.out);
        // Cut once at every place, and byte by byte: the same.
        for (size_t at = 1; at < c.in.size(); ++at)
            ASSERT_EQ(Output({c.in.substr(0, at), c.in.substr(at)}, c.raw), c.out) << "cut at " << at;
        std::vector<std::string> bytes;
        for (char byte : c.in) bytes.emplace_back(1, byte);
        EXPECT_EQ(Output(bytes, c.raw), c.out);
    }
}

// Nor does a string open at a program's end, or an ESC that the next
// program's first byte would make one of, in any mode.
TEST(StringsFilter, NothingReachesIntoTheNextProgram) {
    setenv("TERM", "xterm", 1);  // the translated modes need terminfo
    for (TerminalType type : {TerminalType::Ansi, TerminalType::Adm3a, TerminalType::Vt52}) {
        SCOPED_TRACE(int(type));
        EXPECT_EQ(Output({"A\x1b]0;open"}, false, false, type), "A");
        EXPECT_EQ(Output({"B\a"}, false, false, type).substr(0, 1), "B");
        std::string both = Output({"A\x1b"}, false, false, type) + Output({"]0;T\a"}, false, false, type);
        EXPECT_EQ(both.find("\x1b]"), std::string::npos) << both;
    }
}

TEST(StringsFilter, PassLetsThemThrough) {
    terminal::SetStringsPass(true);
    std::string in = "A\x1b]0;T\aB\x1bPq\x1b\\";
    EXPECT_EQ(Output({in}, false), in);
    terminal::SetStringsPass(false);
}

// A program that wrote no escape sequence ends without a reset; one that
// did gets the ANSI reset at a terminal only, and leaves the alternate
// screen by the mode it entered it with.
TEST(ProgramEnd, TheAnsiResetFollowsWhatTheProgramDid) {
    EXPECT_EQ(Output({"plain text\r\n"}, false, true), "plain text\r\n");
    EXPECT_EQ(Output({"\x1b[7mA"}, false, false), "\x1b[7mA");

    std::string reset = Output({"\x1b[7mA"}, false, true).substr(5);
    EXPECT_EQ(reset.rfind("\x1b<\x1b[?1047l", 0), 0u) << reset;
    for (const char* part : {"\x1b" "7\x1b[r\x1b" "8", "\x1b[?25h", "\x1b[4l", "\x1b[?1l", "\x1b>", "\x1b[?1000l",
                             "\x1b[m", "\x1b(B\x0f"})
        EXPECT_NE(reset.find(part), std::string::npos) << part;

    std::string saving = Output({"\x1b[?1;1049h", "A"}, false, true);
    EXPECT_NE(saving.find("A\x1b<\x1b[?1049l"), std::string::npos) << saving;
    std::string left = Output({"\x1b[?1049h\x1b[?1049l"}, false, true);
    EXPECT_NE(left.find("l\x1b<\x1b[?1047l"), std::string::npos) << left;
    // Shift out alone may switch to a graphics set.
    EXPECT_NE(Output({"\x0e" "q"}, false, true).find("\x0f"), std::string::npos);
}

}  // namespace
