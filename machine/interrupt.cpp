// Ctrl-C, the end of an emulated program and the deferred break test.
//
// The SIGINT handler only writes flags, asks the core to stop and, while a
// program is being entered, plants a HALT at its entry; every transfer of
// control happens on the main line: in ServicePendingInterrupt (called by the
// host layer after an interrupted wait and at its safe points) or in
// ProcessorStopped when the core stops.
//
// With BREAK and DEBUG OFF a Ctrl-C waits for the program's next console
// call, with two exceptions: a console call that already waits for a key is
// ended at once (BDOS 1 and 10 end the program, BIOS CONIN hands out 03h),
// and a third Ctrl-C within two seconds that finds the first still unseen
// ends a program that makes no console calls, as BREAK ON would.
//
// Ctrl-\ (SIGQUIT from the terminal) stops a running program in the
// debugger whatever DEBUG and BREAK say: the core stops before its next
// instruction, as for Ctrl-C with DEBUG ON; a call that waits (for a key, a
// pause, the reader) is abandoned and the program stops on its trap. At the
// prompt and in the debugger the key does nothing.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <csignal>

#include "ccp/ccp.h"
#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/trace.h"
#include "debugger/debugger.h"
#include "devices/devices.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/unattended.h"

namespace {

// Set by the handler when the main line must abandon what runs: a Ctrl-C
// outside a running program (kAbortWanted), or with BREAK ON and DEBUG OFF,
// where the running program ends first (kEndWanted as well).
constexpr uint8_t kAbortWanted = 0x01;
constexpr uint8_t kEndWanted = 0x02;
// A Ctrl-C while BIOS CONIN waits: the wait ends and CONIN returns 03h.
constexpr uint8_t kBreakKeyWanted = 0x04;
// A Ctrl-\ while a call waits: the wait ends and the call is abandoned.
constexpr uint8_t kQuitKeyStopWanted = 0x08;
std::atomic<uint8_t> pendingAbort{0};
// The thread the emulator runs on, for RequestProgramEnd from another one.
pthread_t mainLine;
std::atomic<bool> breakHandlerInstalled{false};

// A Ctrl-\ whose stop has not yet come.
std::atomic<bool> quitKeyStop{false};
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// The console call that waits for a key at the moment (ConsoleWait).
std::atomic<ConsoleWait> consoleWait{ConsoleWait::None};

// The last two Ctrl-Cs that found breakSeen already set, in milliseconds;
// touched by the handler only (SIGINT is held back while it runs).
constexpr long long kRunawayWindowMilliseconds = 2000;
long long unseenBreaks[2];
unsigned unseenBreakCount = 0;

long long MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Counts a Ctrl-C that comes while a program runs with BREAK and DEBUG OFF;
// true for the third one within two seconds while the first is unseen.
bool IsRunawayBreak(bool firstStillUnseen) {
    long long now = MonotonicMilliseconds();
    if (!firstStillUnseen) unseenBreakCount = 0;
    if (unseenBreakCount == 2) {
        if (now - unseenBreaks[0] <= kRunawayWindowMilliseconds) return true;
        unseenBreaks[0] = unseenBreaks[1];
        unseenBreakCount = 1;
    }
    unseenBreaks[unseenBreakCount++] = now;
    return false;
}

// The core as bound at start, and the record the rest of the system uses:
// the same core whose resume (and step) first passes through EnterProgram.
const ProcessorCore* boundCore = nullptr;
ProcessorCore guardedCore{};

// A program entry in progress: from EnterProgram's last check until the core
// has left the program. Until the core has set running, a Ctrl-C cannot reach
// it by a stop request (the core's start would overwrite it), so the handler
// plants a HALT at the entry instead; the program then stops before its first
// instruction. The planted byte is put back as soon as the core leaves.
std::atomic<bool> entering{false};
std::atomic<bool> entryStopPlanted{false};
std::atomic<uint16_t> entryStopAddress{0};
std::atomic<uint8_t> entryStopByte{0};
constexpr uint8_t kHalt = 0x76;

void WriteBreakEcho() {
    ShowSystemText("^C\r\n");
    NoteInterrupted();
}

// Runs inside the signal handler: flags, the core's stop request and the
// entry stop only.
void HandleBreak() {
    uint8_t control = runControl.fetch_or(kBreakSeen);
    if (control & kRunning) {
        if (debugSetting != 0) {
            // The core stops before its next instruction (after the trap
            // when inside a system call) and the debugger takes over.
            boundCore->requestStop();
            return;
        }
        ConsoleWait waiting = consoleWait.load();
        bool runaway = breakSetting == 0 && IsRunawayBreak((control & kBreakSeen) != 0);
        if (breakSetting != 0 || waiting == ConsoleWait::EndsProgram || runaway) {
            pendingAbort.fetch_or(kAbortWanted | kEndWanted);
            boundCore->requestStop();
        } else if (waiting == ConsoleWait::HandsOutBreak) {
            pendingAbort.fetch_or(kBreakKeyWanted);
        }
        // Otherwise breakSeen waits for the program's next console call.
        return;
    }
    pendingAbort.fetch_or(kAbortWanted);
    if (entering.load() && !entryStopPlanted.load()) {
        uint16_t entry = cpuRegisters.PC;
        entryStopAddress.store(entry);
        entryStopByte.store(memoryImage[entry]);
        entryStopPlanted.store(true);
        memoryImage[entry] = kHalt;
    }
}

// Runs inside the signal handler: the stop request, and the end of a wait.
void HandleQuitKey() {
    if (!(runControl.load() & kRunning)) return;
    quitKeyStop.store(true);
    boundCore->requestStop();
    if (consoleWait.load() != ConsoleWait::None) pendingAbort.fetch_or(kQuitKeyStopWanted);
}

// The core has left the program (or never reached it): no more entry stops,
// and a planted one is taken out again.
void FinishEntry() {
    entering.store(false);
    if (entryStopPlanted.load()) {
        memoryImage[entryStopAddress.load()] = entryStopByte.load();
        entryStopPlanted.store(false);
    }
}

// A Ctrl-C that came while the program was not running: it does not run on.
// Started by the command loop, the program is abandoned; resumed by the
// debugger, it stays where it stopped and the debugger's prompt returns.
[[noreturn]] void AbortBeforeRun() {
    FinishEntry();
    if ((pendingAbort.load() & kEndWanted) || abortTarget == LoopTarget::CommandLoop) {
        EndProgram();
    } else {
        RemoveBreakpoints();
    }
    ServicePendingInterrupt();
    ReturnToAbortTarget();
}

[[noreturn]] void EnterProgram() {
    entering.store(true);
    if (pendingAbort.load()) AbortBeforeRun();
    boundCore->resume();
    __builtin_unreachable();
}

[[noreturn]] void EnterProgramForStep() {
    entering.store(true);
    if (pendingAbort.load()) AbortBeforeRun();
    boundCore->step();
    __builtin_unreachable();
}

}  // namespace

void BindProcessorCore(const ProcessorCore& core) {
    boundCore = &core;
    guardedCore = ProcessorCore{core.isZ80, EnterProgram, core.requestStop, core.isExact, core.isTimed,
                                core.step ? EnterProgramForStep : nullptr};
    processorCore = &guardedCore;
}

void EndProgram() {
    FinishEntry();
    quitKeyStop.store(false);
    DiscardPendingKey();
    HostEndProgramScreen();
    runControl.fetch_and(uint8_t(~(kRunning | kPcHeldAside)));
    RemoveBreakpoints();
    ClearTemporaries();
    CloseOpenFiles();
    EndTrace();
    EndDevices();
}

void CheckBreak() {
    if ((runControl.load() & kBreakSeen) == 0) return;
    // An abort the handler asked for as well is the one carried out here.
    pendingAbort.fetch_and(uint8_t(~(kAbortWanted | kEndWanted)));
    EndProgram();
    WriteBreakEcho();
    ReturnToAbortTarget();
}

namespace {

// A Ctrl-\ while a system call waits: the call is abandoned (it has done
// nothing yet) and the program stops on its trap, as if the core had
// stopped there, so that G makes the call again.
void StopInWaitingCall() {
    if (!(runControl.load() & kRunning) || consoleWait.load() == ConsoleWait::None) return;
    quitKeyStop.store(false);
    FinishEntry();
    cpuRegisters.PC = heldPc.load();
    runControl.fetch_and(uint8_t(~(kRunning | kPcHeldAside)));
    lastStopWasInterrupt = true;
    lastStopWasQuitKey = true;
    HostEndProgramScreen();
    TransferControl(LoopTarget::DebuggerEntry);
}

}  // namespace

void ServicePendingInterrupt() {
    uint8_t pending = pendingAbort.exchange(0);
    if (pending == 0) return;
    if (pending & kAbortWanted) {
        FinishEntry();
        if (runControl.load() & kRunning) EndProgram();
        ResetStepCount();
        CloseInterruptibleHandles();
        WriteBreakEcho();
        ReturnToAbortTarget();
    }
    if (pending & kQuitKeyStopWanted) StopInWaitingCall();
    if (pending & kBreakKeyWanted) throw BreakKeyArrived{};
}

void ProcessorStopped(StopCause cause) {
    // The core has cleared running and stored the registers; a Ctrl-C since
    // then was taken as one outside the program.
    FinishEntry();
    lastStopWasInterrupt = false;
    lastStopWasQuitKey = false;
    bool quitKey = quitKeyStop.exchange(false);
    // A CONIN's 03h, or the end of a wait, has no meaning once the program
    // has stopped.
    pendingAbort.fetch_and(uint8_t(~(kBreakKeyWanted | kQuitKeyStopWanted)));
    uint8_t pending = pendingAbort.load();
    if (pending & kEndWanted) {
        // BREAK ON: the program still needs its end.
        EndProgram();
        ServicePendingInterrupt();
    }
    if (pending != 0) AbortBeforeRun();
    if (cause == StopCause::Interrupt) {
        // A stop request whose abort was already performed elsewhere (the
        // Ctrl-C arrived during a system call) must not reach a later
        // program: carry on as if nothing happened.
        if (debugSetting == 0 && !quitKey) ResumeProcessor();
        lastStopWasInterrupt = true;
        lastStopWasQuitKey = quitKey;
    }
    HostEndProgramScreen();  // the debugger talks to the whole terminal
    TransferControl(LoopTarget::DebuggerEntry);
}

void LeaveProgram() {
    NoteProgramEnded();
    EndProgram();
    ResetStepCount();
    EndRunAfterLastProgram();
    TransferControl(LoopTarget::CommandLoop);
}

// A Ctrl-\ that came just before the wait ends it as well (the handler
// either saw the wait marked or left quitKeyStop for this test).
ConsoleWaitScope::ConsoleWaitScope(ConsoleWait kind) {
    consoleWait.store(kind);
    if (quitKeyStop.load()) pendingAbort.fetch_or(kQuitKeyStopWanted);
}

ConsoleWaitScope::~ConsoleWaitScope() {
    consoleWait.store(ConsoleWait::None);
    // A Ctrl-C that came after the key: breakSeen keeps it for the next call.
    // A Ctrl-\ then stops the program after the call.
    pendingAbort.fetch_and(uint8_t(~(kBreakKeyWanted | kQuitKeyStopWanted)));
}

void RequestProgramEnd() {
    pendingAbort.fetch_or(kAbortWanted | kEndWanted);
    if (runControl.load() & kRunning) boundCore->requestStop();
    // The signal ends a wait for a key (or any other wait) at once.
    if (breakHandlerInstalled.load()) pthread_kill(mainLine, SIGINT);
}

void HoldBreakBack() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void InstallBreakHandler() {
    mainLine = pthread_self();
    breakHandlerInstalled.store(true);
    DosSetInterruptCheck(ServicePendingInterrupt);
    DosSetSigHandler(HandleBreak);
    HostSetQuitKeyHandler(RunIsUnattended() ? nullptr : HandleQuitKey);
    // A Ctrl-C held back by HoldBreakBack arrives now and waits as an abort
    // for the command loop's first safe point.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}
