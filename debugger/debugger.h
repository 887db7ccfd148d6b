// The debugger: entry after a processor stop, its command loop, breakpoint
// table, steps and the Z80 disassembler.
#pragma once

#include <cstdint>

// Entry after a processor stop (registers saved in cpuRegisters, running
// cleared). Removes breakpoints, becomes the abort target, shows the stop and
// runs DebuggerLoop. Never returns.
[[noreturn]] void EnterDebugger();
[[noreturn]] void DebuggerLoop();

// Sets the debugger's remaining step count to 0 (Ctrl-C abort).
void ResetStepCount();

// ------------------------------------------------------- breakpoint table ---

enum class InsertMode : uint8_t { Trace, Go, Proceed };
void InsertBreakpoints(InsertMode mode);
void RemoveBreakpoints();
void ClearBreakpoints();
void ClearTemporaries();
void PlantTemporary(unsigned entry, uint16_t address);
