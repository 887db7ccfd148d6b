// Stand-ins for the machine and the system-call layer, so the Z80 core can be
// run alone: stops throw, traps call a hook.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <functional>
#include <vector>

struct CoreStopped {
    StopCause cause;
};

// Called by the core's DispatchTrap; the default does nothing.
extern std::function<void(uint8_t trapNumber, uint16_t trapAddress)> trapHook;

// Which core the two runners below use: the design one, or the exact one
// when set.
extern bool exactCoreInUse;

// Runs from cpuRegisters.PC until the core stops; returns the cause.
StopCause RunUntilStop();
// Runs one instruction (the core stops after it, or on it when it stops).
StopCause RunOneInstruction();

// Writes bytes into the image at address.
void Poke(uint16_t address, const std::vector<uint8_t>& bytes);
