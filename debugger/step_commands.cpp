// Breakpoints, go, trace, proceed and skip. Steps use the two temporary
// breakpoint entries: entry 0 on the instruction that follows, entry 1 on
// the target of a jump, call or return.
#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"

void ResetStepCount() {
    debugger.stepCount = 0;
    debugger.steppingOff = false;
    debugger.singleStep = false;
}

namespace {

// LDIR, CPIR, INIR, OTIR, LDDR, CPDR, INDR, OTDR: the exact Z80 core repeats
// them one iteration per dispatch, with PC left on the instruction, so a
// HALT behind it would let the whole block run.
bool RepeatsByIteration(uint16_t address) {
    if (processorCore == nullptr || !processorCore->isZ80 || !processorCore->isExact || !processorCore->step)
        return false;
    uint8_t opcode = memoryImage[uint16_t(address + 1)];
    return memoryImage[address] == 0xED && (opcode & 0xF4) == 0xB0;
}

}  // namespace

// Inserted at once, the breakpoint at the current address would stop the
// program again before its instruction has run.
InsertMode StartGo() {
    if (!IsEnabledBreakpoint(cpuRegisters.PC)) return InsertMode::Go;
    const BreakpointEntry& stop = breakpointTable[0];
    debugger.goStopWanted = (stop.flags & kBreakpointDefinedFlag) != 0;
    debugger.goStopAddress = stop.address;
    ClearTemporaries();
    debugger.stepMode = StepMode::Trace;
    debugger.stepCount = 1;
    debugger.steppingOff = true;
    NextStep();
    debugger.stepMode = StepMode::None;
    return InsertMode::Trace;
}

bool ContinueGoAfterStepOff() {
    if (!debugger.steppingOff) return false;
    debugger.steppingOff = false;
    uint16_t pc = cpuRegisters.PC;
    bool atStep = false;
    for (unsigned i = 0; i < kFirstUserEntry; ++i)
        if ((breakpointTable[i].flags & kBreakpointDefinedFlag) && breakpointTable[i].address == pc) atStep = true;
    // A Ctrl-C, a stop of the program's own, or a stop where G would stop
    // anyway is shown as such.
    if (lastStopWasInterrupt || !atStep || IsEnabledBreakpoint(pc) ||
        (debugger.goStopWanted && debugger.goStopAddress == pc))
        return false;
    RemoveBreakpoints();
    ClearTemporaries();
    if (debugger.goStopWanted) SetTemporary(0, debugger.goStopAddress);
    InsertBreakpoints(InsertMode::Go);
    debugger.insertMode = InsertMode::Go;
    debugger.resumed = true;
    return true;
}

DebugResult NextStep() {
    if (debugger.stepCount == 0) return kDebugDone;
    const CpuRegisters& r = cpuRegisters;
    // T runs one iteration of a repeating block instruction by a single
    // step of the core; P, and G stepping off a breakpoint, run it whole.
    debugger.singleStep =
        debugger.stepMode == StepMode::Trace && !debugger.steppingOff && RepeatsByIteration(r.PC);
    if (debugger.singleStep) {
        --debugger.stepCount;
        return kDebugResume;
    }
    DecodedInstruction instruction = DecodeInstruction(r.PC);
    SetTemporary(0, instruction.next);

    bool proceedOverCall = instruction.transfer == TransferClass::Call && debugger.stepMode == StepMode::Proceed;
    if (instruction.transfer != TransferClass::None && !proceedOverCall) {
        bool z80 = processorCore == nullptr || processorCore->isZ80;
        switch (instruction.transfer == TransferClass::Return ? TargetRegister::None
                                                               : instruction.targetRegister) {
        case TargetRegister::HL: SetTemporary(1, r.HL()); break;
        // The 8080 has no index registers: it stops at the prefix itself.
        case TargetRegister::IX: if (z80) SetTemporary(1, r.IX); break;
        case TargetRegister::IY: if (z80) SetTemporary(1, r.IY); break;
        case TargetRegister::None:
            SetTemporary(1, instruction.transfer == TransferClass::Return ? ReadWord(r.SP) : instruction.target);
            break;
        }
    }
    --debugger.stepCount;
    return kDebugResume;
}

namespace {

// The optional hexadecimal count of T and P (default 1).
DebugResult StartSteps(const char* rest, StepMode mode) {
    uint16_t count = 1;
    if (*rest) {
        const char* position = rest;
        if (!ReadNumber(&position, 16, &count)) return kDebugBadNumber;
        if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;
    }
    debugger.stepCount = count;
    debugger.stepMode = mode;
    return NextStep();
}

// The optional decimal breakpoint number of BC, BD and BE, or the user
// breakpoint at PC. Returns the table entry or a result.
DebugResult FindNumberedBreakpoint(const char* rest, BreakpointEntry** entry) {
    int number;
    if (*rest == 0) {
        number = FindUserBreakpoint(cpuRegisters.PC);
    } else {
        const char* position = rest;
        uint16_t value;
        if (!ReadNumber(&position, 10, &value) || value >= kUserBreakpoints) return kDebugBadNumber;
        if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;
        number = value;
    }
    if (number < 0) return kDebugBreakpointNotFound;
    BreakpointEntry& found = breakpointTable[kFirstUserEntry + number];
    if (!(found.flags & kBreakpointDefinedFlag)) return kDebugBreakpointNotFound;
    *entry = &found;
    return kDebugDone;
}

}  // namespace

DebugResult CommandTrace(const char* rest) { return StartSteps(rest, StepMode::Trace); }
DebugResult CommandProceed(const char* rest) { return StartSteps(rest, StepMode::Proceed); }

// G [start] [,stop]
DebugResult CommandGo(const char* rest) {
    const char* p = rest;
    uint16_t start = 0, stop = 0;
    bool haveStart = false, haveStop = false;
    if (*p && *p != ',') {
        if (!ReadAddressArgument(&p, &start)) return kDebugBadNumber;
        haveStart = true;
        p = SkipSet(p, BlankSet);
    }
    if (*p == ',') {
        p = SkipSet(p + 1, BlankSet);
        // A comma with nothing after it names no stop address.
        if (*p == 0) return kDebugSyntaxError;
        if (!ReadAddressArgument(&p, &stop)) return kDebugBadNumber;
        haveStop = true;
        p = SkipSet(p, BlankSet);
    }
    if (*p) return kDebugSyntaxError;
    if (haveStart) cpuRegisters.PC = start;
    if (haveStop) SetTemporary(0, stop);
    debugger.stepMode = StepMode::None;
    return kDebugResume;
}

// O: skip the current instruction; O n: raise PC by n.
DebugResult CommandSkip(const char* rest) {
    if (*rest == 0) {
        cpuRegisters.PC = DecodeInstruction(cpuRegisters.PC).next;
        return kDebugDone;
    }
    const char* position = rest;
    uint16_t count;
    if (!ReadNumber(&position, 16, &count)) return kDebugBadNumber;
    if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;
    cpuRegisters.PC = uint16_t(cpuRegisters.PC + count);
    return kDebugDone;
}

DebugResult CommandBreakpointSet(const char* rest) {
    uint16_t address = cpuRegisters.PC;
    if (*rest) {
        const char* position = rest;
        if (!ReadAddressArgument(&position, &address)) return kDebugBadNumber;
        if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;
    }
    if (FindUserBreakpoint(address) >= 0) return kDebugBreakpointDefined;
    for (unsigned i = 0; i < kUserBreakpoints; ++i) {
        BreakpointEntry& entry = breakpointTable[kFirstUserEntry + i];
        if (entry.flags & kBreakpointDefinedFlag) continue;
        entry.address = address;
        entry.flags = kBreakpointDefinedFlag | kBreakpointEnabled;
        return kDebugDone;
    }
    return kDebugTooManyBreakpoints;
}

DebugResult CommandBreakpointClear(const char* rest) {
    BreakpointEntry* entry = nullptr;
    DebugResult result = FindNumberedBreakpoint(rest, &entry);
    if (result == kDebugDone) entry->flags = 0;
    return result;
}

DebugResult CommandBreakpointDisable(const char* rest) {
    BreakpointEntry* entry = nullptr;
    DebugResult result = FindNumberedBreakpoint(rest, &entry);
    if (result == kDebugDone) entry->flags = uint8_t(entry->flags & ~kBreakpointEnabled);
    return result;
}

DebugResult CommandBreakpointEnable(const char* rest) {
    BreakpointEntry* entry = nullptr;
    DebugResult result = FindNumberedBreakpoint(rest, &entry);
    if (result == kDebugDone) entry->flags |= kBreakpointEnabled;
    return result;
}

DebugResult CommandBreakpointList(const char* rest) {
    if (ExpectEnd(rest) != kDebugDone) return kDebugSyntaxError;
    for (unsigned i = 0; i < kUserBreakpoints; ++i) {
        const BreakpointEntry& entry = breakpointTable[kFirstUserEntry + i];
        if (!(entry.flags & kBreakpointDefinedFlag)) continue;
        char line[12];
        char* out = line;
        *out++ = char('0' + i);
        *out++ = ' ';
        *out++ = (entry.flags & kBreakpointEnabled) ? 'e' : 'd';
        *out++ = ' ';
        FormatHex4(entry.address, &out);
        *out = 0;
        PrintLine(line);
    }
    return kDebugDone;
}
