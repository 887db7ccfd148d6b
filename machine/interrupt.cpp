// Ctrl-C, the end of an emulated program and the deferred break test.
//
// The SIGINT handler only writes flags and asks the core to stop; every
// transfer of control happens on the main line: in ServicePendingInterrupt
// (called by the host layer after an interrupted wait and at its safe
// points) or in ProcessorStopped when the core honours the stop request.
#include <atomic>

#include "ccp/ccp.h"
#include "console/console.h"
#include "cpm/cpm.h"
#include "debugger/debugger.h"
#include "host/host.h"
#include "machine/machine.h"

namespace {

// Set by the handler when the main line must abandon what runs: a Ctrl-C
// outside a running program, or with BREAK ON (and DEBUG OFF).
std::atomic<bool> abortPending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void WriteBreakEcho() {
    uint16_t written = 0;
    DosWrite(kStdOut, "^C\r\n", 4, &written);
}

// Runs inside the signal handler: flags and the core's stop request only.
void HandleBreak() {
    uint8_t control = runControl.fetch_or(kBreakSeen);
    if (control & kRunning) {
        if (debugSetting != 0) {
            // The core stops before its next instruction (after the trap
            // when inside a system call) and the debugger takes over.
            processorCore->requestStop();
        } else if (breakSetting != 0) {
            abortPending.store(true);
            processorCore->requestStop();
        }
        // Otherwise breakSeen waits for the program's next console call.
    } else {
        abortPending.store(true);
    }
}

}  // namespace

void EndProgram() {
    DiscardPendingKey();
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
    if (!abortPending.exchange(false)) return;
    if (runControl.load() & kRunning) EndProgram();
    ResetStepCount();
    CloseInterruptibleHandles();
    WriteBreakEcho();
    ReturnToAbortTarget();
}

void ProcessorStopped(StopCause cause) {
    lastStopWasInterrupt = false;
    if (cause == StopCause::Interrupt) {
        if (abortPending.load()) {
            // The core has cleared running already: the program still needs
            // its end.
            EndProgram();
            ServicePendingInterrupt();
        }
        // A stop request whose abort was already performed elsewhere (the
        // Ctrl-C arrived during a system call) must not reach a later
        // program: carry on as if nothing happened.
        if (debugSetting == 0) ResumeProcessor();
        lastStopWasInterrupt = true;
    }
    TransferControl(LoopTarget::DebuggerEntry);
}

void InstallBreakHandler() {
    DosSetInterruptCheck(ServicePendingInterrupt);
    DosSetSigHandler(HandleBreak);
}
