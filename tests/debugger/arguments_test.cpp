// Ranges, byte lists, the end check and the numbered messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger_support.h"

namespace {

// Each row pairs an input with the expected result and the expected start; count, flags and the
// remaining text are compared only for rows that end in kDebugDone.
struct RangeCase {
    const char* text;
    DebugResult result;
    uint16_t start, count;
    bool noStart, noLengthOrEnd;
    const char* rest;  // where the position stands afterwards (on success)
};

}  // namespace

TEST(ReadRange, ReadsStartCountAndEnd) {
    // The count from an end is end minus start plus one in 16 bits: "100,11F" gives 11Fh - 100h +
    // 1 = 20h, "200 100" gives 100h - 200h + 1 = FF01h, and "0 FFFF" gives 10000h, of which only
    // the low 16 bits, 0, remain.
    const RangeCase cases[] = {
        {"", kDebugDone, 0x1111, 0x80, true, true, ""},           // defaults kept
        {"100", kDebugDone, 0x100, 0x80, false, true, ""},
        {"100 L 20", kDebugDone, 0x100, 0x20, false, false, ""},
        {"100,11F", kDebugDone, 0x100, 0x20, false, false, ""},
        {"100;11F", kDebugDone, 0x100, 0x20, false, false, ""},
        {"100 l20 x", kDebugDone, 0x100, 0x20, false, false, " x"},
        {"0ffff", kDebugDone, 0xFFFF, 0x80, false, true, ""},
        {"200 100", kDebugDone, 0x200, 0xFF01, false, false, ""},  // end below start wraps
        {"200 1FF", kDebugDone, 0x200, 0x0000, false, false, ""},
        {"0 FFFF", kDebugDone, 0x0000, 0x0000, false, false, ""},  // 10000h does not fit
        {"100 L", kDebugSyntaxError, 0x100, 0x80, false, false, nullptr},
        {"100 L 1G", kDebugBadNumber, 0x100, 0x80, false, false, nullptr},
        {"10000", kDebugBadNumber, 0x1111, 0x80, false, false, nullptr},
        {"L 10", kDebugBadNumber, 0x1111, 0x80, false, false, nullptr},  // L needs a start
        {"12X", kDebugBadNumber, 0x1111, 0x80, false, false, nullptr},
        {"100 2G0", kDebugBadNumber, 0x100, 0x80, false, false, nullptr},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* position = c.text;
        // Preset values: a row that expects start 1111h or count 80h shows that ReadRange left
        // that output alone.
        uint16_t start = 0x1111, count = 0x80;
        // Value-initialised, so both flags start false and only ReadRange can set them.
        RangeFlags flags{};
        EXPECT_EQ(ReadRange(&position, &start, &count, &flags), c.result);
        // The start is stored as soon as it has been read, also when the
        // count or end fails.
        EXPECT_EQ(start, c.start);
        // On failure the rows fix only the start; count, flags and position are not checked.
        if (c.result != kDebugDone) continue;
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(flags.noStart, c.noStart);
        EXPECT_EQ(flags.noLengthOrEnd, c.noLengthOrEnd);
        EXPECT_STREQ(position, c.rest);
    }
}

TEST(ReadByteList, ReadsNumbersAndQuotedStrings) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    // Numbers longer than two digits give two bytes, low byte first, so 4142 adds 42h then 41h
    // after the string's 41h 42h.
    const Case cases[] = {
        {"'AB' 4142 \"x\"", true, {0x41, 0x42, 0x42, 0x41, 0x78}},
        {"'AB''CD'", true, {'A', 'B', 'C', 'D'}},          // a doubled quote opens a new string
        {"\"it's\"", true, {'i', 't', '\'', 's'}},           // the other quote is a character
        {"1,2;3\t4", true, {1, 2, 3, 4}},
        {"1234", true, {0x34, 0x12}},                        // low byte first
        {"ff", true, {0xFF}},
        {"", true, {}},
        {"''", true, {}},
        {"'AB", false, {}},                                  // unterminated string
        {"1 X", false, {}},
        {"12'", false, {}},
        {"10000", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* position = c.text;
        uint8_t buffer[256];
        // A value no row expects, so the empty rows prove that ReadByteList stores a length of
        // zero.
        unsigned length = 99;
        ASSERT_EQ(ReadByteList(&position, buffer, &length), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), c.bytes);
        }
    }
}

TEST(ReadByteList, RefusesMoreThanTheBufferHolds) {
    // Each string fits on its own, but together they make 200 + 60 = 260 bytes, more than the
    // 256-byte buffer.
    std::string text = "'" + std::string(200, 'A') + "' '" + std::string(60, 'B') + "'";
    const char* position = text.c_str();
    uint8_t buffer[256];
    unsigned length;
    EXPECT_FALSE(ReadByteList(&position, buffer, &length));
}

TEST(ExpectEnd, AcceptsOnlySeparatorsBeforeTheEnd) {
    EXPECT_EQ(ExpectEnd(""), kDebugDone);
    // Space, comma, semicolon and tab all count as separators.
    EXPECT_EQ(ExpectEnd(" ,;\t"), kDebugDone);
    EXPECT_EQ(ExpectEnd("  x"), kDebugSyntaxError);
    EXPECT_EQ(ExpectEnd("=1"), kDebugSyntaxError);
}

TEST(PrintDebugMessage, PrintsTheNumberedTextsAndNothingForOtherNumbers) {
    // The literal is split after the hex escape so that the following e stays a letter and is not
    // read as another hex digit.
    const std::pair<uint8_t, std::string> cases[] = {
        {1, "Syntax - Fehler\r\n"},
        {2, "zu gro\xE1" "e oder falsche Zahl\r\n"},
        {3, "zu viele Breakpoints definiert\r\n"},
        {4, "Breakpoint bereits definiert\r\n"},
        {5, "Breakpoint nicht gefunden\r\n"},
        {0, ""},
        {6, ""},
        {7, ""},
    };
    // The init-capture copies number into the lambda because a structured binding cannot be
    // captured directly in C++17; numbers 0, 6 and 7 must print nothing at all.
    for (const auto& [number, text] : cases)
        EXPECT_EQ(CaptureOutput([&, number = number] { PrintDebugMessage(number); }), text) << int(number);
}
