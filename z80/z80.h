// The Z80 processor core of marlin.
//
// ResumeProcessor runs the program in cpuRegisters/memoryImage until a stop
// (HALT, IN, OUT, an undefined ED, DD or FD form: ProcessorStopped with
// StopCause::Instruction, PC on the instruction) or a requested stop
// (requestStop: StopCause::Interrupt, PC on the next instruction). Traps
// ED ED nn call DispatchTrap and continue three bytes on.
#pragma once

#include "machine/machine.h"

// The design core (CPM_CPU=DESIGN): simplified flags; undocumented forms stop.
extern const ProcessorCore z80Core;
// The same interpreter as the whole chip (the default): undocumented
// instructions, the chip's flags, R counted, block instructions repeating
// one iteration per dispatch.
extern const ProcessorCore z80ExactCore;
// Both with the emulated clock (CPM_MHZ).
extern const ProcessorCore z80TimedCore;
extern const ProcessorCore z80ExactTimedCore;

// Runs exactly one instruction at cpuRegisters.PC and then stops as a
// requested stop does (StopCause::Interrupt), unless the instruction stops
// by itself. For tests and single steps; never returns.
[[noreturn]] void StepZ80();
[[noreturn]] void StepZ80Exact();
