// The emulated clock of the timed processor variants (CPM_MHZ).
//
// A timed core adds the T-states of every instruction it starts to the
// clock; each time a slice of about 1 ms of emulated time is used up, the
// clock sleeps until the host's monotonic time has caught up with it. When
// the host is behind by more than a few slices (the program waited for a key,
// the debugger ran, the host is slower than the clock asked for), the clock
// starts afresh from now instead of racing to make up the time.
//
// A signal ends the sleep early (EINTR, no restart): a Ctrl-C's stop request
// is honoured at the dispatch that follows.
//
// Header only, so that the cores' test and benchmark builds need nothing
// more; the state is one record shared by every timed core in the process.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

struct ProcessorClock {
    int64_t remaining = 0;        // T-states left in the current slice
    int64_t sliceTStates = 0;     // T-states in one slice (0: not set)
    int64_t sliceNs = 1000000;    // the slice in host nanoseconds
    int64_t deadlineNs = 0;       // monotonic time the slice ends at
};
inline ProcessorClock processorClock;

// How far the host may be behind before the clock starts afresh.
constexpr int64_t kClockCatchUpLimitNs = 50000000;

inline int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The clock in MHz (> 0): slices of 1 ms, or of one T-state at the slowest.
// (Rounded by hand: the programs need nothing else of the maths library.)
inline void SetProcessorClock(double mhz) {
    int64_t perMs = int64_t(mhz * 1000.0 + 0.5);
    processorClock.sliceTStates = perMs > 0 ? perMs : 1;
    processorClock.sliceNs = perMs > 0 ? 1000000 : int64_t(1000.0 / mhz + 0.5);
    processorClock.remaining = processorClock.sliceTStates;
    processorClock.deadlineNs = 0;
}

// The end of a slice: wait until the host's time reaches it.
__attribute__((noinline)) inline void PaceProcessorClock() {
    ProcessorClock& clock = processorClock;
    if (clock.sliceTStates == 0) SetProcessorClock(4.0);  // a timed core without a setting
    clock.remaining += clock.sliceTStates;
    clock.deadlineNs += clock.sliceNs;
    int64_t now = MonotonicNs();
    if (now - clock.deadlineNs > kClockCatchUpLimitNs) {
        clock.deadlineNs = now;
        return;
    }
    if (clock.deadlineNs <= now) return;
    timespec until{time_t(clock.deadlineNs / 1000000000), long(clock.deadlineNs % 1000000000)};
    // EINTR ends the wait: a stop request must not wait for the slice.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

// Called by a timed core at each dispatch with the T-states of the
// instruction it is about to start.
inline void CountTStates(unsigned tStates) {
    if ((processorClock.remaining -= tStates) <= 0) PaceProcessorClock();
}

// ------------------------------------------------------------ the setting ---

// Reads CPM_MHZ once, at start: the clock in MHz when it is a number from
// 0.01 to 1000 (a decimal comma is accepted), and sets the clock to it;
// else 0, and a value that is no such number is reported in one line.
double ReadClockSetting();
