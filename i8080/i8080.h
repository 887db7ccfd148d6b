// The Intel 8080 processor core of minnow.
//
// What it runs: the 8080 instruction set over memoryImage, with the
// registers of cpuRegisters (A, F, BC, DE, HL, SP, PC; auxFlags bit 0 is the
// IFF the debugger shows, bit 2 carries bit 1 of F from POP PSW to PUSH PSW;
// in the exact variant bit 2 is always set, as bit 1 of the chip's F is).
// The opcodes that only the Z80 has (08h, 10h, 18h, 20h, 28h, 30h, 38h, CBh,
// D9h, DDh, FDh, and EDh not followed by EDh), HALT, IN and OUT stop the core
// with PC on the instruction and nothing of it done. ED ED nn calls
// DispatchTrap (cpm/cpm.h) and continues three bytes on.
//
// Driving it from a plain program (a benchmark, a test):
//
//   memoryImage[0x100] = ...;              // the program
//   cpuRegisters.PC = 0x100;
//   try { i8080Core.resume(); }            // never returns normally
//   catch (const ControlTransfer&) { ... } // a stop, through ProcessorStopped
//
// resume() ends only by an exception: the stop calls ProcessorStopped, which
// the system (or the program's own stand-in) leaves by throwing; a trap
// service that ends the program throws its ControlTransfer straight through.
#pragma once

#include "machine/machine.h"

// The design core (CPM_CPU=DESIGN).
extern const ProcessorCore i8080Core;
// The same interpreter with the chip's own flags (the default), with the
// emulated clock (CPM_MHZ), and with both.
extern const ProcessorCore i8080ExactCore;
extern const ProcessorCore i8080TimedCore;
extern const ProcessorCore i8080ExactTimedCore;
