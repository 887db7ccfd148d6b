// Ctrl-C, the end of an emulated program and the deferred break test.
//
// The SIGINT handler only writes flags, asks the core to stop and, while a
// program is being entered, plants a HALT at its entry; every transfer of
// control happens on the main line: in ServicePendingInterrupt (called by the
// host layer after an interrupted wait and at its safe points) or in
// ProcessorStopped when the core stops.
#include <atomic>

#include "ccp/ccp.h"
#include "console/console.h"
#include "cpm/cpm.h"
#include "debugger/debugger.h"
#include "host/host.h"
#include "machine/machine.h"

namespace {

// Set by the handler when the main line must abandon what runs: a Ctrl-C
// outside a running program (kAbortWanted), or with BREAK ON and DEBUG OFF,
// where the running program ends first (kEndWanted as well).
constexpr uint8_t kAbortWanted = 0x01;
constexpr uint8_t kEndWanted = 0x02;
std::atomic<uint8_t> pendingAbort{0};
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// The core as bound at start, and the record the rest of the system uses:
// the same core whose resume first passes through EnterProgram.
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
    uint16_t written = 0;
    DosWrite(kStdOut, "^C\r\n", 4, &written);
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
        } else if (breakSetting != 0) {
            pendingAbort.fetch_or(kAbortWanted | kEndWanted);
            boundCore->requestStop();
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

}  // namespace

void BindProcessorCore(const ProcessorCore& core) {
    boundCore = &core;
    guardedCore = ProcessorCore{core.isZ80, EnterProgram, core.requestStop, core.isExact, core.isTimed};
    processorCore = &guardedCore;
}

void EndProgram() {
    FinishEntry();
    DiscardPendingKey();
    HostEndProgramScreen();
    runControl.fetch_and(uint8_t(~(kRunning | kPcHeldAside)));
    RemoveBreakpoints();
    ClearTemporaries();
    CloseOpenFiles();
}

void CheckBreak() {
    if ((runControl.load() & kBreakSeen) == 0) return;
    EndProgram();
    WriteBreakEcho();
    ReturnToAbortTarget();
}

void ServicePendingInterrupt() {
    if (pendingAbort.exchange(0) == 0) return;
    FinishEntry();
    if (runControl.load() & kRunning) EndProgram();
    ResetStepCount();
    CloseInterruptibleHandles();
    WriteBreakEcho();
    ReturnToAbortTarget();
}

void ProcessorStopped(StopCause cause) {
    // The core has cleared running and stored the registers; a Ctrl-C since
    // then was taken as one outside the program.
    FinishEntry();
    lastStopWasInterrupt = false;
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
        if (debugSetting == 0) ResumeProcessor();
        lastStopWasInterrupt = true;
    }
    HostEndProgramScreen();  // the debugger talks to the whole terminal
    TransferControl(LoopTarget::DebuggerEntry);
}

void InstallBreakHandler() {
    DosSetInterruptCheck(ServicePendingInterrupt);
    DosSetSigHandler(HandleBreak);
}
