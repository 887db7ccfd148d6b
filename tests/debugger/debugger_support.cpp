/*
 * Supplies the fakes and machine records that the debugger tests link against: scripted line
 * input, output written straight to descriptor 1, an EndProgram that takes breakpoints out, and a
 * processor core whose resume counts itself and throws a ControlTransfer to the debugger entry.
 * CaptureBegin sends descriptor 1 into a temporary file, and CaptureEnd restores it and returns
 * the bytes, so the two calls must pair. ResetMachine clears memory, registers, breakpoints,
 * debugger state and counters between tests, and binds the fake core.
 */
#include "debugger_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ccp/ccp.h"
#include "symbols/symbols.h"
#include "console/console.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

std::vector<std::string> scriptedLines;
int endProgramCalls = 0;
int resumeCalls = 0;
void (*beforeOutput)() = nullptr;

namespace {

int savedStdout = -1;
FILE* captureFile = nullptr;

// Resuming runs no code: the throw ends the command as a stop would, so a test sees the debugger
// entered again.
void FakeResume() {
    ++resumeCalls;
    TransferControl(LoopTarget::DebuggerEntry);
}
void FakeRequestStop() {}

const ProcessorCore fakeZ80 = {true, FakeResume, FakeRequestStop};
const ProcessorCore fake8080 = {false, FakeResume, FakeRequestStop};

}  // namespace

std::string CaptureBegin() {
    // Flushes first, so stdio text buffered before the capture is not written into the file.
    std::fflush(stdout);
    captureFile = std::tmpfile();
    savedStdout = dup(1);
    dup2(fileno(captureFile), 1);
    return {};
}

std::string CaptureEnd() {
    // Flushes before restoring, so text still buffered in stdio lands in the captured file.
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    std::string text;
    std::rewind(captureFile);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, captureFile)) > 0) text.append(buffer, n);
    std::fclose(captureFile);
    return text;
}

void ResetMachine(bool z80) {
    std::memset(memoryImage, 0, sizeof memoryImage);
    cpuRegisters = CpuRegisters{};
    for (BreakpointEntry& entry : breakpointTable) entry = BreakpointEntry{};
    debugger = DebuggerState{};
    processorCore = z80 ? &fakeZ80 : &fake8080;
    scriptedLines.clear();
    endProgramCalls = resumeCalls = 0;
    lastStopWasInterrupt = false;
    abortTarget = LoopTarget::CommandLoop;
    beforeOutput = nullptr;
    SetCurrentDebugInfo(nullptr);
}

DebugResult RunCommand(const std::string& line) {
    scriptedLines.insert(scriptedLines.begin(), line);
    return DebugCommand();
}

// ------------------------------------------------------------------ fakes ---

uint16_t ReadLine(char* buffer, uint16_t capacity) {
    // An exhausted script answers ".", which ends the byte editor.
    std::string line = ".";
    if (!scriptedLines.empty()) {
        line = scriptedLines.front();
        scriptedLines.erase(scriptedLines.begin());
    }
    // Keeps capacity-1 characters so the terminating zero fits; with capacity 4, "ABCDE" becomes
    // "ABC" and 3 is returned.
    line = line.substr(0, capacity - 1);
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return uint16_t(line.size());
}

void ShowPrompt(const char*, const char* defaultText) {
    std::fputs(defaultText, stdout);
    std::fflush(stdout);
}

void NoteInterrupted() {}

void EndProgram() {
    ++endProgramCalls;
    RemoveBreakpoints();
    ClearTemporaries();
}

// The utility library's output, without the host layer's code page
// translation: the test sees the system's own bytes.
uint16_t UTLPRTSTR(const char* text) {
    // The hook may throw a ControlTransfer before anything is written, as an interrupt check
    // would.
    if (beforeOutput) beforeOutput();
    size_t length = std::strlen(text);
    return write(1, text, length) == ssize_t(length) ? 0 : 1;
}

uint16_t UTLPRTLN(const char* text) {
    UTLPRTSTR(text);
    return write(1, "\r\n", 2) == 2 ? 0 : 1;
}

// ------------------------------------------------- the machine's records ---

uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};
const ProcessorCore* processorCore = nullptr;
bool lastStopWasInterrupt = false;
bool lastStopWasQuitKey = false;
LoopTarget abortTarget = LoopTarget::CommandLoop;

// Leaves by exception: whoever catches ControlTransfer reads the target from it.
void TransferControl(LoopTarget target) { throw ControlTransfer{target}; }
