// Test support for the debugger: captured standard output, scripted line
// input, and a processor stand-in whose resume ends in a ControlTransfer.
#pragma once

#include <string>
#include <vector>

#include "debugger/debugger_internal.h"
#include "machine/machine.h"

// Runs body with file descriptor 1 redirected and returns what it wrote.
template <typename Body>
std::string CaptureOutput(Body body);

std::string CaptureBegin();
std::string CaptureEnd();

template <typename Body>
std::string CaptureOutput(Body body) {
    CaptureBegin();
    body();
    return CaptureEnd();
}

// Lines that the fake ReadLine hands out, in order ("." when exhausted).
extern std::vector<std::string> scriptedLines;
// Calls of the fakes.
extern int endProgramCalls;
extern int resumeCalls;
// Called before every write of the fake output functions (nullptr: none);
// it may leave by a ControlTransfer, as the host's interrupt check does.
extern void (*beforeOutput)();

// Resets memory, registers, the breakpoint table and the debugger state,
// and binds the fake core (Z80 or 8080).
void ResetMachine(bool z80 = true);

// Runs one command line as the debugger's loop would and returns its result.
DebugResult RunCommand(const std::string& line);
