// The breakpoint table: two temporary entries (the stops of a step, the stop
// address of G, a program's start address) and ten user breakpoints. An
// entry is realised as a HALT byte written into the memory image while the
// program runs; the byte it replaced is kept and put back at the next stop.
#include "debugger/debugger_internal.h"
#include "machine/machine.h"

BreakpointEntry breakpointTable[kAllBreakpointEntries];

namespace {

bool Usable(const BreakpointEntry& entry) {
    return (entry.flags & (kBreakpointDefinedFlag | kBreakpointEnabled)) ==
           (kBreakpointDefinedFlag | kBreakpointEnabled);
}

// Whether another entry's HALT already stands at address. Every address is
// patched at most once, so that putting the bytes back restores the
// program's own byte whatever the order.
bool AddressTaken(uint16_t address) {
    for (const BreakpointEntry& entry : breakpointTable)
        if (entry.inserted && entry.address == address) return true;
    return false;
}

void Insert(BreakpointEntry& entry) {
    if (entry.inserted || AddressTaken(entry.address)) return;
    entry.savedByte = memoryImage[entry.address];
    memoryImage[entry.address] = kHaltOpcode;
    entry.inserted = true;
}

}  // namespace

// A proceed step leaves out a user breakpoint at the current address: its
// HALT would stop the step before the instruction has run.
void InsertBreakpoints(InsertMode mode) {
    if (mode != InsertMode::Trace)
        for (unsigned i = kFirstUserEntry; i < kAllBreakpointEntries; ++i) {
            if (mode == InsertMode::Proceed && breakpointTable[i].address == cpuRegisters.PC) continue;
            if (Usable(breakpointTable[i])) Insert(breakpointTable[i]);
        }
    for (unsigned i = 0; i < kFirstUserEntry; ++i)
        if (Usable(breakpointTable[i])) Insert(breakpointTable[i]);
}

void RemoveBreakpoints() {
    for (BreakpointEntry& entry : breakpointTable) {
        if (!entry.inserted) continue;
        memoryImage[entry.address] = entry.savedByte;
        entry.inserted = false;
    }
}

void ClearBreakpoints() {
    for (BreakpointEntry& entry : breakpointTable) entry.flags = 0;
}

void ClearTemporaries() {
    for (unsigned i = 0; i < kFirstUserEntry; ++i) breakpointTable[i].flags = 0;
}

void SetTemporary(unsigned entry, uint16_t address) {
    if (entry >= kFirstUserEntry) return;
    breakpointTable[entry].address = address;
    breakpointTable[entry].flags = kBreakpointDefinedFlag | kBreakpointEnabled;
}

void PlantTemporary(unsigned entry, uint16_t address) {
    if (entry >= kFirstUserEntry) return;
    BreakpointEntry& temporary = breakpointTable[entry];
    // Planted again before a stop: its old HALT goes first, so that no
    // saved byte is lost.
    if (temporary.inserted) {
        memoryImage[temporary.address] = temporary.savedByte;
        temporary.inserted = false;
    }
    SetTemporary(entry, address);
    Insert(temporary);
}

bool IsBreakpointAddress(uint16_t address) {
    for (const BreakpointEntry& entry : breakpointTable)
        if ((entry.flags & kBreakpointDefinedFlag) && entry.address == address) return true;
    return false;
}

int FindUserBreakpoint(uint16_t address) {
    for (unsigned i = 0; i < kUserBreakpoints; ++i) {
        const BreakpointEntry& entry = breakpointTable[kFirstUserEntry + i];
        if ((entry.flags & kBreakpointDefinedFlag) && entry.address == address) return int(i);
    }
    return -1;
}

bool IsEnabledBreakpoint(uint16_t address) {
    for (unsigned i = kFirstUserEntry; i < kAllBreakpointEntries; ++i)
        if (Usable(breakpointTable[i]) && breakpointTable[i].address == address) return true;
    return false;
}

unsigned SetFrontEndBreakpoints(const uint16_t* addresses, unsigned count) {
    if (count > kFrontEndBreakpoints) count = kFrontEndBreakpoints;
    for (unsigned i = 0; i < kFrontEndBreakpoints; ++i) {
        BreakpointEntry& entry = breakpointTable[kFirstFrontEndEntry + i];
        if (entry.inserted) continue;  // never while the program runs
        entry.flags = 0;
        if (i >= count) continue;
        entry.address = addresses[i];
        entry.flags = kBreakpointDefinedFlag | kBreakpointEnabled;
    }
    return count;
}

int FindFrontEndBreakpoint(uint16_t address) {
    for (unsigned i = 0; i < kFrontEndBreakpoints; ++i) {
        const BreakpointEntry& entry = breakpointTable[kFirstFrontEndEntry + i];
        if (Usable(entry) && entry.address == address) return int(i);
    }
    return -1;
}
