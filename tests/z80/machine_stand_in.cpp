/*
 * Stands in for the machine and system-call layer so the Z80 core runs alone: it holds the memory
 * image, registers and run-control flags the core works on, turns every stop into a CoreStopped
 * exception that the two runners catch to return its cause, and hands traps to trapHook.
 */
#include "tests/z80/machine_stand_in.h"

#include "cpm/cpm.h"
#include "z80/z80.h"

#include <cstring>

alignas(64) uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};

std::function<void(uint8_t, uint16_t)> trapHook;
bool exactCoreInUse = false;

void ProcessorStopped(StopCause cause) { throw CoreStopped{cause}; }

void DispatchTrap(uint8_t trapNumber, uint16_t trapAddress) {
    // While the hook runs, heldPc carries the trap's address with kPcHeldAside set; the flag is
    // cleared again once the hook returns.
    heldPc = trapAddress;
    runControl |= kPcHeldAside;
    if (trapHook) trapHook(trapNumber, trapAddress);
    runControl &= uint8_t(~kPcHeldAside);
}

StopCause RunUntilStop() {
    try {
        (exactCoreInUse ? z80ExactCore : z80Core).resume();
    } catch (const CoreStopped& stop) {
        return stop.cause;
    }
    __builtin_unreachable();
}

StopCause RunOneInstruction() {
    try {
        if (exactCoreInUse) StepZ80Exact();
        StepZ80();
    } catch (const CoreStopped& stop) {
        return stop.cause;
    }
}

void Poke(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memoryImage[address++] = b;
}
