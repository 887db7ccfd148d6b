// The timed variants (CPM_MHZ): T-states per instruction against the 8080 and
// Z80 data sheets, counted by the cores, and the clock taking effect. The Z80
// core runs here too: it needs no more of the machine than this harness has.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "harness.h"
#include "i8080/timing.h"
#include "machine/clock.h"
#include "z80/timing.h"
#include "z80/z80.h"

using namespace i8080test;

namespace {

struct TimingCase {
    std::vector<uint8_t> code;
    uint8_t f;       // flags before (S Z - H - P N C)
    unsigned tStates;
};

TEST(TStates, I8080DataSheetValues) {
    const TimingCase cases[] = {
        {{0x00}, 0, 4},          {{0x41}, 0, 5},          {{0x46}, 0, 7},          {{0x70}, 0, 7},
        {{0x76}, 0, 7},          {{0x06, 1}, 0, 7},       {{0x36, 1}, 0, 10},      {{0x01, 0, 0}, 0, 10},
        {{0x3A, 0, 0}, 0, 13},   {{0x32, 0, 0}, 0, 13},   {{0x2A, 0, 0}, 0, 16},   {{0x22, 0, 0}, 0, 16},
        {{0x0A}, 0, 7},          {{0x12}, 0, 7},          {{0xEB}, 0, 4},          {{0x80}, 0, 4},
        {{0x86}, 0, 7},          {{0xC6, 1}, 0, 7},       {{0x04}, 0, 5},          {{0x34}, 0, 10},
        {{0x03}, 0, 5},          {{0x09}, 0, 10},         {{0x27}, 0, 4},          {{0x07}, 0, 4},
        {{0xC3, 0, 0}, 0, 10},   {{0xC2, 0, 0}, 0x40, 10}, {{0xC2, 0, 0}, 0, 10},  {{0xCD, 0, 0}, 0, 17},
        {{0xC4, 0, 0}, 0, 17},   {{0xC4, 0, 0}, 0x40, 11}, {{0xDC, 0, 0}, 0x01, 17}, {{0xFC, 0, 0}, 0x00, 11},
        {{0xC9}, 0, 10},         {{0xC0}, 0, 11},         {{0xC0}, 0x40, 5},       {{0xE8}, 0x04, 11},
        {{0xE0}, 0x04, 5},       {{0xC7}, 0, 11},         {{0xE9}, 0, 5},          {{0xF9}, 0, 5},
        {{0xC5}, 0, 11},         {{0xF1}, 0, 10},         {{0xE3}, 0, 18},         {{0xDB, 0}, 0, 10},
        {{0xD3, 0}, 0, 10},      {{0xFB}, 0, 4},
    };
    for (const TimingCase& c : cases) {
        ResetMachine();
        for (size_t i = 0; i < c.code.size(); ++i) memoryImage[0x100 + i] = c.code[i];
        EXPECT_EQ(i8080::TStatesAt(memoryImage, 0x100, c.f), c.tStates) << std::hex << int(c.code[0]);
    }
}

TEST(TStates, Z80DataSheetValues) {
    const TimingCase cases[] = {
        {{0x00}, 0, 4},             {{0x41}, 0, 4},              {{0x46}, 0, 7},             {{0x36, 1}, 0, 10},
        {{0x3A, 0, 0}, 0, 13},      {{0x2A, 0, 0}, 0, 16},       {{0x03}, 0, 6},             {{0x09}, 0, 11},
        {{0x34}, 0, 11},            {{0x18, 0}, 0, 12},          {{0x20, 0}, 0, 12},         {{0x20, 0}, 0x40, 7},
        {{0x38, 0}, 0x01, 12},      {{0xC2, 0, 0}, 0x40, 10},    {{0xCD, 0, 0}, 0, 17},      {{0xC4, 0, 0}, 0, 17},
        {{0xC4, 0, 0}, 0x40, 10},   {{0xC0}, 0, 11},             {{0xC0}, 0x40, 5},          {{0xC9}, 0, 10},
        {{0xE3}, 0, 19},            {{0xD9}, 0, 4},              {{0x08}, 0, 4},             {{0xF9}, 0, 6},
        {{0xE9}, 0, 4},             {{0xC5}, 0, 11},             {{0xFF}, 0, 11},            {{0xD3, 0}, 0, 11},
        {{0xCB, 0x00}, 0, 8},       {{0xCB, 0x06}, 0, 15},       {{0xCB, 0x46}, 0, 12},      {{0xCB, 0xC6}, 0, 15},
        {{0xED, 0x42}, 0, 15},      {{0xED, 0x43, 0, 0}, 0, 20}, {{0xED, 0x44}, 0, 8},       {{0xED, 0x4D}, 0, 14},
        {{0xED, 0x56}, 0, 8},       {{0xED, 0x57}, 0, 9},        {{0xED, 0x6F}, 0, 18},      {{0xED, 0xA0}, 0, 16},
        {{0xED, 0xA1}, 0, 16},      {{0xED, 0x40}, 0, 12},       {{0xDD, 0x21, 0, 0}, 0, 14}, {{0xDD, 0x09}, 0, 15},
        {{0xDD, 0x23}, 0, 10},      {{0xDD, 0x7E, 1}, 0, 19},    {{0xDD, 0x77, 1}, 0, 19},   {{0xDD, 0x86, 1}, 0, 19},
        {{0xDD, 0x34, 1}, 0, 23},   {{0xDD, 0x36, 1, 2}, 0, 19}, {{0xDD, 0xE5}, 0, 15},      {{0xDD, 0xE1}, 0, 14},
        {{0xDD, 0xE3}, 0, 23},      {{0xDD, 0xE9}, 0, 8},        {{0xDD, 0xF9}, 0, 10},      {{0xFD, 0x22, 0, 0}, 0, 20},
        {{0xDD, 0xCB, 1, 0x06}, 0, 23}, {{0xFD, 0xCB, 1, 0x46}, 0, 20}, {{0xDD, 0x7C}, 0, 8},  {{0xDD, 0x26, 1}, 0, 11},
        {{0xDD, 0x00}, 0, 8},       {{0xDD, 0x20, 0}, 0, 16},    {{0xDD, 0xFD, 0x21, 0, 0}, 0, 18},
        {{0xFD, 0xED, 0x44}, 0, 12},
    };
    for (const TimingCase& c : cases) {
        ResetMachine();
        for (size_t i = 0; i < c.code.size(); ++i) memoryImage[0x100 + i] = c.code[i];
        EXPECT_EQ(z80::TStatesAt(memoryImage, 0x100, c.f, 0x0102, 0, 0x8000, false), c.tStates)
            << std::hex << int(c.code[0]) << " " << (c.code.size() > 1 ? int(c.code[1]) : 0);
    }
}

// DJNZ and the repeating block instructions: 21 T-states for each iteration
// that repeats, 16 (DJNZ: 13 and 8) for the last; a core that runs the whole
// block in one step counts all of it at once.
TEST(TStates, Z80LoopsByIteration) {
    struct {
        std::vector<uint8_t> code;
        uint16_t bc;
        uint8_t a;
        std::vector<uint8_t> atHl;
        unsigned whole, oneStep;
    } const cases[] = {
        {{0x10, 0xFE}, 0x0200, 0, {}, 13, 13},
        {{0x10, 0xFE}, 0x0100, 0, {}, 8, 8},
        {{0xED, 0xB0}, 3, 0, {}, 58, 21},
        {{0xED, 0xB0}, 1, 0, {}, 16, 16},
        {{0xED, 0xB8}, 2, 0, {}, 37, 21},
        {{0xED, 0xB1}, 5, 0x42, {0, 0x42, 0}, 37, 21},   // found at the second byte
        {{0xED, 0xB1}, 5, 0x42, {0x42}, 16, 16},         // found at once
        {{0xED, 0xB1}, 2, 0x42, {0, 0}, 37, 21},         // BC runs out
    };
    for (const auto& c : cases) {
        ResetMachine();
        for (size_t i = 0; i < c.code.size(); ++i) memoryImage[0x100 + i] = c.code[i];
        for (size_t i = 0; i < c.atHl.size(); ++i) memoryImage[0x8000 + i] = c.atHl[i];
        EXPECT_EQ(z80::TStatesAt(memoryImage, 0x100, 0, c.bc, c.a, 0x8000, false), c.whole) << c.bc;
        EXPECT_EQ(z80::TStatesAt(memoryImage, 0x100, 0, c.bc, c.a, 0x8000, true), c.oneStep) << c.bc;
    }
}

// T-states the timed core counted while running the code at 0100h to its
// final HALT (the HALT's own included).
unsigned CountedBy(const ProcessorCore& core, std::initializer_list<uint8_t> code) {
    ResetMachine();
    Poke(0x100, code);
    SetProcessorClock(1000);  // one slice of a million T-states: no pause
    RunCore(core);
    return unsigned(processorClock.sliceTStates - processorClock.remaining);
}

TEST(TimedCores, CountEveryInstructionTheyRun) {
    // MVI B,3; loop: DCR B; JNZ loop; CALL 0110h; HLT ... 0110h: XRA A; RNZ; RZ
    const std::initializer_list<uint8_t> loop8080 = {0x06, 0x03, 0x05, 0xC2, 0x02, 0x01, 0xCD, 0x10, 0x01, 0x76,
                                                     0, 0, 0, 0, 0, 0, 0xAF, 0xC0, 0xC8};
    EXPECT_EQ(CountedBy(i8080TimedCore, loop8080), 7 + 3 * (5 + 10) + 17 + 4 + 5 + 11 + 7u);
    EXPECT_EQ(CountedBy(i8080ExactTimedCore, loop8080), 7 + 3 * (5 + 10) + 17 + 4 + 5 + 11 + 7u);
    // LD B,3; loop: DJNZ loop; LD BC,4; LD HL,0; LD DE,8000h; LDIR; HALT. The
    // exact core counts the LDIR one iteration at a time, the design one
    // whole.
    for (const ProcessorCore* core : {&z80TimedCore, &z80ExactTimedCore}) {
        EXPECT_EQ(CountedBy(*core, {0x06, 0x03, 0x10, 0xFE, 0x01, 0x04, 0x00, 0x21, 0x00, 0x00, 0x11, 0x00, 0x80,
                                    0xED, 0xB0, 0x76}),
                  7 + 13 + 13 + 8 + 10 + 10 + 10 + (21 * 4 - 5) + 4u);
    }
}

// The limit takes effect (wide bounds; the benchmark measures it): 200,000
// T-states at 1 MHz take about 0.2 s, at full speed a fraction of that.
TEST(TimedCores, RunNoFasterThanTheClock) {
    // LXI B,8333; loop: DCX B; MOV A,B; ORA C; JNZ loop; HLT: 24 T-states a
    // turn on both processors.
    const std::initializer_list<uint8_t> loop = {0x01, 0x8D, 0x20, 0x0B, 0x78, 0xB1, 0xC2, 0x03, 0x01, 0x76};
    for (const ProcessorCore* core : {&i8080TimedCore, &i8080ExactTimedCore, &z80TimedCore, &z80ExactTimedCore}) {
        ResetMachine();
        Poke(0x100, loop);
        SetProcessorClock(1);
        auto start = std::chrono::steady_clock::now();
        RunCore(*core);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 0.15);
        EXPECT_LE(seconds, 2.0);
    }
    ResetMachine();
    Poke(0x100, loop);
    auto start = std::chrono::steady_clock::now();
    RunCore(i8080Core);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.15);
}

}  // namespace
