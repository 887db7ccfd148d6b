// Text scanning and number formatting: tables of texts, the expected result
// and where the position must stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"

// Each case gives the text, the base, whether the read must succeed, the value, how far the
// position must have moved, and the reason shown on failure; a stop of -1 skips the position
// check, used for the 32-bit overflow case, whose stop is not pinned down.
TEST(TextScan, ReadNumberValuesSeparatorsAndFailures) {
    struct Case { const char* text; unsigned base; bool ok; uint16_t value; int stop; const char* why; } cases[] = {
        {"1F,20", 16, true, 0x1F, 2, "comma ends the number"},
        {"1F;20", 16, true, 0x1F, 2, "semicolon ends the number"},
        {"1f 20", 16, true, 0x1F, 2, "lower-case digits, blank separator"},
        {"1F\t", 16, true, 0x1F, 2, "tab separator"},
        {"1F\n", 16, true, 0x1F, 2, "line feed separator"},
        {"FFFF", 16, true, 0xFFFF, 4, "largest value at end of text"},
        {"0000FFFF", 16, true, 0xFFFF, 8, "leading zeros do not count"},
        {"10000", 16, false, 0, 5, "above FFFFh"},
        {"1FX", 16, false, 0, 2, "X is neither digit nor separator"},
        {"1F:", 16, false, 0, 2, "colon lies between 9 and A but is no digit"},
        {"1F@", 16, false, 0, 2, "at sign lies between 9 and A but is no digit"},
        {"1FG", 16, false, 0, 2, "G is no hex digit"},
        {"12A", 10, false, 0, 2, "A is no decimal digit"},
        {"65535", 10, true, 65535, 5, "largest decimal value"},
        {"65536", 10, false, 0, 5, "one above"},
        {",5", 16, true, 0, 0, "no digits at a separator: 0"},
        {"", 10, true, 0, 0, "no digits at the end: 0"},
        {"99999999999", 10, false, 0, -1, "32-bit overflow is a failure, not a wrapped value"},
    };
    for (const auto& c : cases) {
        const char* position = c.text;
        // Preset to BEEFh so the cases that expect 0 ("" and ",5") show that ReadNumber stored the
        // 0 rather than leaving the value alone.
        uint16_t value = 0xBEEF;
        bool ok = ReadNumber(&position, c.base, &value);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << c.why;
        // The value is compared only on success; failing cases ask nothing of it.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text << ": " << c.why;
        }
        // The stop counts characters from the start: for "1FX" it is 2, on the X that is neither
        // digit nor separator.
        if (c.stop >= 0) {
            EXPECT_EQ(position - c.text, c.stop) << c.text << ": " << c.why;
        }
    }
}

// Same scan over a 32-bit value: failures come from the multiply or the add passing FFFFFFFFh, and
// the character after the digits is not checked.
TEST(TextScan, ParseNumberReportsOverflowOfThirtyTwoBits) {
    struct Case { const char* text; unsigned base; bool ok; uint32_t value; const char* why; } cases[] = {
        {"4294967295", 10, true, 0xFFFFFFFFu, "largest 32-bit value"},
        {"4294967296", 10, false, 0, "the sum overflows"},
        {"42949672950", 10, false, 0, "the product overflows"},
        {"99999999999", 10, false, 0, "eleven nines"},
        {"FFFFFFFF", 16, true, 0xFFFFFFFFu, "eight hex digits fit"},
        {"100000000", 16, false, 0, "nine hex digits do not"},
        {"12345X", 10, true, 12345, "ParseNumber itself does not look at the stop character"},
    };
    for (const auto& c : cases) {
        const char* position = c.text;
        uint32_t value = 0;
        bool ok = ParseNumber(&position, c.base, &value);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << c.why;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text << ": " << c.why;
            // On success the position must sit just past the run of upper-case hex digits: for
            // "12345X" strspn gives 5, so it stops on the X that ParseNumber accepted.
            EXPECT_EQ(position, c.text + std::strspn(c.text, "0123456789ABCDEF")) << c.why;
        }
    }
}

// For each text and stop set, SkipWord, SkipSet and MeasureWord are checked as offsets from the
// start.
TEST(TextScan, SkipAndMeasureWords) {
    struct Case { const char* text; const char* set; int skipWord; int skipSet; int measure; const char* why; } cases[] = {
        {"ABC, DEF", SeparatorSet, 5, 0, 3, "skips the word and both separators"},
        {"ABC", SeparatorSet, 3, 0, 3, "word at the end stops on the zero byte"},
        {"ABC DEF", EndOnlySet, 7, 0, 7, "end-only set measures the whole text"},
        {" ;\tX", SeparatorSet, 3, 3, 0, "leading separators: word is empty"},
        {"", SeparatorSet, 0, 0, 0, "empty text"},
        {"DIR\\SUB X", NameStopSet, 4, 0, 3, "backslash stops a path component"},
        {"@ECHO", CommandLeadSet, 1, 1, 0, "at sign leads a command"},
        {"AF = 12", AssignmentSet, 5, 0, 2, "register name before equals"},
        {"PATH=X", EqualsSet, 5, 0, 4, "variable name in SET"},
        {"D 100\r", CarriageReturnSet, 6, 0, 5, "template length up to the carriage return"},
        {"A\xE1 B", SeparatorSet, 3, 0, 2, "high bytes are ordinary word characters"},
    };
    for (const auto& c : cases) {
        // Example "ABC, DEF" with SeparatorSet: SkipWord passes the word and then both separators
        // to reach 5, SkipSet stays at 0 because A is no separator, and MeasureWord counts 3.
        EXPECT_EQ(SkipWord(c.text, c.set) - c.text, c.skipWord) << c.why;
        EXPECT_EQ(SkipSet(c.text, c.set) - c.text, c.skipSet) << c.why;
        EXPECT_EQ(MeasureWord(c.text, c.set), c.measure) << c.why;
    }
    // The zero byte is in both sets, so every scan stops at the end of the text; the comma counts
    // as a separator but not as a blank.
    EXPECT_TRUE(InSet('\0', EndOnlySet));
    EXPECT_TRUE(InSet('\0', SeparatorSet));
    EXPECT_FALSE(InSet(',', BlankSet));
}

TEST(TextScan, ToUpperMapsTheCodePagesLetters) {
    struct Case { char in, out; } cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'`', '`'}, {'{', '{'}, {'0', '0'},
        {'\x84', '\x8E'} /* ä */, {'\x81', '\x9A'} /* ü */, {'\x94', '\x99'} /* ö */,
        {'\x82', '\x90'} /* é */, {'\x87', '\x80'} /* ç */, {'\xA4', '\xA5'} /* ñ */,
        {'\xEC', '\xED'} /* ý */, {'\x9A', '\x9A'} /* Ü stays */,
        {'\xE1', '\xE1'} /* ß has no capital */, {'\x98', '\x98'} /* nor ÿ */, {'\xFF', '\xFF'},
    };
    // The byte is printed as 0 to 255, not as a negative char.
    for (const auto& c : cases) EXPECT_EQ(ToUpper(c.in), c.out) << int(uint8_t(c.in));
}

TEST(NumberFormat, HexAndDecimalDigits) {
    char buffer[16];
    // Filling with '#' shows where writing stopped: byte 8 must still be '#', so the hex
    // formatters add no zero byte.
    std::memset(buffer, '#', sizeof buffer);
    char* d = buffer;
    FormatHex4(0x0A5F, &d);
    FormatHex2(0xE1, &d);
    FormatHex2(0x00, &d);
    // 4 + 2 + 2 digits: each call moves the pointer past what it wrote.
    EXPECT_EQ(d - buffer, 8);
    EXPECT_EQ(std::string(buffer, 9), "0A5FE100#") << "no zero byte written, upper-case digits";

    struct Case { uint32_t value; const char* text; } wide[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {65535, "65535"}, {4294967295u, "4294967295"},
    };
    for (const auto& c : wide) {
        // FormatDecimal32 writes a zero-terminated string at the start of the buffer and takes no
        // pointer to move.
        FormatDecimal32(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
    }

    // The 16-bit FormatDecimal leaves the pointer on the zero byte it writes, so the distance
    // equals the digit count: 5 for 65535, 1 for 0.
    for (uint16_t v : {uint16_t(0), uint16_t(65535), uint16_t(1000)}) {
        d = buffer;
        FormatDecimal(v, &d);
        EXPECT_EQ(*d, '\0');
        EXPECT_EQ(std::string(buffer), std::to_string(v));
        EXPECT_EQ(d - buffer, long(std::to_string(v).size())) << "moved to the zero byte";
    }
}
