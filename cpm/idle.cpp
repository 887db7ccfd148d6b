// A program that waits for a key by asking for the console status in a loop
// would keep a host core busy for nothing. When a status poll finds no key
// and the program's whole state (registers and memory image) is the same as
// at an earlier empty poll, with no other system call between the two, the
// program runs in a circle that only a key can end: the emulator then waits
// for the terminal for a few milliseconds instead of running the circle.
// Nothing a program can see changes. A program that does any work between
// its polls (MBASIC tests for Ctrl-C between statements) changes its state
// and is never held up.
//
// Costs while nobody waits: a counter per poll; after a run of empty polls a
// copy of the image, and for a short window a comparison of the registers
// (the image is compared only when they match).
#include <cstring>

#include "cpm/cpm.h"
#include "cpm/services.h"

uint32_t trapSerial = 0;

namespace {

// Empty polls in a row before the state is taken; polls after it within
// which the same state must come back (the circle's length in polls).
constexpr unsigned kPollsBeforeSnapshot = 4096;
constexpr unsigned kCircleWindow = 64;
constexpr uint16_t kWaitMilliseconds = 20;

// The registers that make up the program's state (R and the index scratch
// excepted: R counts on by itself, the scratch is the core's own).
struct RegisterState {
    uint8_t bytes[26];
};

RegisterState CurrentRegisters() {
    const CpuRegisters& r = cpuRegisters;
    return RegisterState{{r.A, r.F, r.B, r.C, r.D, r.E, r.H, r.L, uint8_t(r.SP), uint8_t(r.SP >> 8), uint8_t(r.PC),
                          uint8_t(r.PC >> 8), r.auxFlags, uint8_t(r.IX), uint8_t(r.IX >> 8), uint8_t(r.IY),
                          uint8_t(r.IY >> 8), r.I, r.altA, r.altF, r.altB, r.altC, r.altD, r.altE, r.altH, r.altL}};
}

struct IdleWatch {
    unsigned emptyPolls = 0;   // in a row, no other system call between
    uint32_t lastSerial = 0;   // trapSerial at the last empty poll
    bool haveSnapshot = false;
    unsigned sinceSnapshot = 0;
    RegisterState registers;
    uint8_t image[0x10000];
};

IdleWatch& Watch() {
    static IdleWatch* watch = new IdleWatch;
    return *watch;
}

// The registers first: the image is compared only when they match.
bool SameState(const IdleWatch& watch) {
    RegisterState now = CurrentRegisters();
    return memcmp(&now, &watch.registers, sizeof now) == 0 &&
           memcmp(watch.image, memoryImage, sizeof watch.image) == 0;
}

void TakeSnapshot(IdleWatch& watch) {
    watch.registers = CurrentRegisters();
    memcpy(watch.image, memoryImage, sizeof watch.image);
    watch.haveSnapshot = true;
    watch.sinceSnapshot = 0;
}

}  // namespace

void ConsolePollFoundNoKey() {
    IdleWatch& watch = Watch();
    // This poll is one trap; any other since the last empty poll breaks the run.
    bool unbroken = trapSerial == watch.lastSerial + 1;
    watch.lastSerial = trapSerial;
    if (!unbroken) {
        watch.emptyPolls = 0;
        watch.haveSnapshot = false;
        return;
    }
    if (!watch.haveSnapshot) {
        if (++watch.emptyPolls >= kPollsBeforeSnapshot) TakeSnapshot(watch);
        return;
    }
    ++watch.sinceSnapshot;
    if (SameState(watch)) {
        KbdWaitForInput(kWaitMilliseconds);
        watch.lastSerial = trapSerial;  // the wait may have run the interrupt check, not a trap
        watch.sinceSnapshot = 0;
        return;
    }
    if (watch.sinceSnapshot >= kCircleWindow) {
        watch.haveSnapshot = false;
        watch.emptyPolls = 0;
    }
}
