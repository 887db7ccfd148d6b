// Runs the 8080 core alone: the machine records, the stop and the trap
// dispatcher are stand-ins defined by the harness, so a test sees exactly
// what the core hands over.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "i8080/i8080.h"

namespace i8080test {

// What ProcessorStopped throws to give control back to the test.
struct Stopped {
    StopCause cause;
};

// Called by the stand-in DispatchTrap with the trap number and address; the
// registers are in cpuRegisters.
extern std::function<void(uint8_t number, uint16_t address)> trapService;

// Empties memory and registers (SP = F000h, PC = 0100h) and forgets the trap
// service.
void ResetMachine();

// Writes bytes at an address (wrapping past FFFFh).
void Poke(uint16_t address, std::initializer_list<uint8_t> bytes);

// The variant this test program runs (the design core, or the one named
// by I8080_TESTED_CORE when the program is built for another variant).
extern const ProcessorCore& testedCore;

// Resumes at cpuRegisters.PC until the core stops; returns the cause.
StopCause RunCore(const ProcessorCore& core = testedCore);

// Loads a .COM file at 0100h with JP to the warm-boot trap (3) at 0000h and
// to the BDOS trap (0) at 0005h, SP FDFEh; returns false when the file is
// missing.
bool LoadComProgram(const std::string& path);

// Runs a program loaded by LoadComProgram until it ends through 0000h;
// returns its console output (BDOS functions 2 and 9), or that output and a
// note when it stopped instead.
std::string RunComProgram(const ProcessorCore& core = testedCore);

constexpr uint8_t kHalt = 0x76;

}  // namespace i8080test
