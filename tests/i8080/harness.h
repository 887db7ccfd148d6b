// Runs the 8080 core alone: the machine records, the stop and the trap
// dispatcher are stand-ins defined by the harness, so a test sees exactly
// what the core hands over.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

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

// Resumes at cpuRegisters.PC until the core stops; returns the cause.
StopCause RunCore();

constexpr uint8_t kHalt = 0x76;

}  // namespace i8080test
