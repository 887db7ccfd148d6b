// Scripted and unattended runs: the run's status, the program return code,
// the end of the input while the system waits for a key, and a standard
// output that cannot be written.
#include <pthread.h>
#include <strings.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

const char* emulatorName = "marlin";

namespace {

bool unattended = false;
bool scripted = false;
uint16_t runStatus = kExitRan;
uint16_t programReturnCode = 0;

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
    std::string text = std::string(emulatorName) + ": Eingabe zu Ende, das Programm wartete auf eine Taste\r\n";
    uint16_t written = 0;
    DosWrite(kStdErr, text.data(), uint16_t(text.size()), &written);
    DosExit(kExitEndOfInput);
}

// Standard output failed. A reader that went away ends the run quietly, as
// the signal ends any filter in a pipe; any other failure is named on
// standard error and ends the run with its own status. The program's files
// are closed either way.
[[noreturn]] void OutputFailed(int error) {
    EndProgram();
    if (error == EPIPE) {
        HostLeaveConsoleMode();
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
        raise(SIGPIPE);
        DosExit(128 + SIGPIPE);
    }
    char message[256];
    uint16_t length = 0;
    DosTrueGetMessage(nullptr, 0, message, sizeof message, HostErrorFromErrno(error), &length);
    std::string text = std::string(emulatorName) + ": Standardausgabe: " + std::string(message, length);
    uint16_t written = 0;
    DosWrite(kStdErr, text.data(), uint16_t(text.size()), &written);
    DosExit(kExitOutputFailed);
}

void NoteFailure(uint16_t status) {
    if (scripted) runStatus = status;
}

}  // namespace

void StartUnattendedRun() {
    unattended = true;
    static const char* const forms[] = {"LINES", "KEYS", "BYTES"};
    UnattendedInput input = UnattendedInput::Lines;
    const char* value = nullptr;
    if (DosScanEnv("CPM_INPUT", &value) == NO_ERROR && value != nullptr && *value != 0) {
        bool known = false;
        for (unsigned i = 0; i < 3; ++i) {
            if (strcasecmp(value, forms[i]) == 0) {
                input = UnattendedInput(i);
                known = true;
            }
        }
        if (!known) {
            static const char kUnknown[] = "CPM_INPUT kennt nur LINES, KEYS und BYTES; es gilt LINES.\r\n";
            uint16_t written = 0;
            DosWrite(kStdErr, kUnknown, sizeof kUnknown - 1, &written);
        }
    }
    HostSetUnattended(EndOfInput, input);
}

bool RunIsUnattended() { return unattended; }

void StartScriptedRun() {
    scripted = true;
    SendSystemTextsToErrorOutput();
}

void WatchStandardOutput() { HostSetOutputFailure(OutputFailed); }

void NoteCommandFailed() { NoteFailure(kExitNotStarted); }

void NoteSystemFailure() { NoteFailure(kExitSystemFailure); }

void NoteInterrupted() { NoteFailure(kExitInterrupted); }

void ProgramReturnCode() {
    uint16_t result = 0;
    if (cpuRegisters.DE() == 0xFFFF)
        result = programReturnCode;
    else
        programReturnCode = cpuRegisters.DE();
    cpuRegisters.SetHL(result);
    cpuRegisters.A = cpuRegisters.L;
    cpuRegisters.B = cpuRegisters.H;
}

void ResetProgramReturnCode() { programReturnCode = 0; }

void NoteProgramEnded() {
    if (programReturnCode < 0xFF00 || programReturnCode == 0xFFFF) return;
    uint8_t low = uint8_t(programReturnCode);
    NoteFailure(low != 0 ? low : 1);
}

void EndEmulator() { DosExit(scripted ? runStatus : 1); }
