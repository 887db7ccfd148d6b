// Unattended runs: the run's status, and the end of the input while the
// system waits for a key.
#include <unistd.h>

#include <string>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

const char* emulatorName = "marlin";

namespace {

bool unattended = false;
uint16_t runStatus = kExitRan;

// The input ended while a wait for a key was in progress. At the command
// line that ends the run as EXIT would; in a program or the debugger the
// program is ended (its files closed) and the run ends with its own status,
// reported on standard error so that the captured output stays the
// program's.
[[noreturn]] void EndOfInput() {
    bool atCommandLine = !(runControl.load() & kRunning) && abortTarget == LoopTarget::CommandLoop;
    if (atCommandLine) {
        UTLPRTSTR("\r\n");
        EndEmulator();
    }
    EndProgram();
    UTLPRTSTR("\r\n");
    HostFlushOutput();
    std::string text = std::string(emulatorName) + ": Eingabe zu Ende, das Programm wartete auf eine Taste\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
    DosExit(kExitEndOfInput);
}

}  // namespace

void StartUnattendedRun() {
    unattended = true;
    HostSetUnattended(EndOfInput);
}

bool RunIsUnattended() { return unattended; }

void NoteCommandFailed() { runStatus = kExitNotStarted; }

void EndEmulator() { DosExit(unattended ? runStatus : 1); }
