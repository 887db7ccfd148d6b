// Fuzz target: the debugger's command language (numbers, ranges, byte
// lists, register names, breakpoints, steps) on a scratch memory image,
// without a terminal.
//
// An input is a processor variant, register values and bytes for the image,
// then command lines separated by line feeds. The debugger's own entry and
// loop run them; the processor is a stand-in whose resume is a stop at an
// address the input chooses (often a planted breakpoint), and the input's
// end leaves the loop. After each stop no HALT of the breakpoint table may
// remain in the image.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"
#include "tests/fuzz/input_reader.h"

// ------------------------------------------------- the machine's records ---

uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};
const ProcessorCore* processorCore = nullptr;
bool lastStopWasInterrupt = false;
bool lastStopWasQuitKey = false;
LoopTarget abortTarget = LoopTarget::CommandLoop;

void TransferControl(LoopTarget target) { throw ControlTransfer{target}; }

namespace {

struct InputEnd {};

std::vector<std::string> lines;
size_t nextLine = 0;
std::vector<uint16_t> stopAddresses;
size_t nextStop = 0;
uint8_t imageAtResume[0x10000];
std::vector<std::pair<uint16_t, uint8_t>> plantedAtResume;  // address, the program's byte

// Resumed: the program stops at once at the next address of the input (or
// at the first breakpoint in the image), with the HALTs still in place.
void StandInResume() {
    std::memcpy(imageAtResume, memoryImage, sizeof memoryImage);
    plantedAtResume.clear();
    for (const BreakpointEntry& entry : breakpointTable)
        if (entry.inserted) plantedAtResume.emplace_back(entry.address, entry.savedByte);
    if (nextStop < stopAddresses.size()) {
        cpuRegisters.PC = stopAddresses[nextStop++];
    } else {
        for (const BreakpointEntry& entry : breakpointTable)
            if (entry.inserted) cpuRegisters.PC = entry.address;
    }
    TransferControl(LoopTarget::DebuggerEntry);
}
void StandInStop() {}
// The Z80 as designed, the whole Z80 (its listing names the undocumented
// forms), the 8080.
const ProcessorCore standInCores[] = {
    {true, StandInResume, StandInStop},
    {true, StandInResume, StandInStop, true},
    {false, StandInResume, StandInStop},
};

// Every byte a breakpoint replaced is back, no other byte changed, and no
// entry is left inserted.
void CheckBreakpointsRemoved() {
    for (const BreakpointEntry& entry : breakpointTable)
        if (entry.inserted) __builtin_trap();
    for (const auto& [address, saved] : plantedAtResume) imageAtResume[address] = saved;
    if (std::memcmp(imageAtResume, memoryImage, sizeof memoryImage) != 0) __builtin_trap();
}

}  // namespace

// ---------------------------------------------- what the debugger calls ---

uint16_t ReadLine(char* buffer, uint16_t capacity) {
    if (nextLine >= lines.size()) throw InputEnd{};
    std::string line = lines[nextLine++].substr(0, capacity - 1u);
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return uint16_t(line.size());
}

void ShowPrompt(const char*, const char*) {}

void NoteInterrupted() {}

void EndProgram() {
    RemoveBreakpoints();
    ClearTemporaries();
}

uint16_t UTLPRTSTR(const char* text) {
    // Output is thrown away, but every byte is looked at.
    volatile size_t length = std::strlen(text);
    (void)length;
    return 0;
}

uint16_t UTLPRTLN(const char* text) { return UTLPRTSTR(text); }

// ------------------------------------------------------------ the target ---

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::InputReader data(bytes, size);
    processorCore = &standInCores[data.InRange(0, 2)];
    std::memset(memoryImage, 0, sizeof memoryImage);
    cpuRegisters = CpuRegisters{};
    for (BreakpointEntry& entry : breakpointTable) entry = BreakpointEntry{};
    debugger = DebuggerState{};
    lastStopWasInterrupt = false;
    abortTarget = LoopTarget::CommandLoop;

    cpuRegisters.PC = data.Word();
    cpuRegisters.SP = data.Word();
    cpuRegisters.SetHL(data.Word());
    cpuRegisters.IX = data.Word();
    cpuRegisters.IY = data.Word();
    // Code at PC and bytes elsewhere (return addresses at SP, say).
    std::string code = data.Text(32);
    for (size_t i = 0; i < code.size(); ++i) memoryImage[uint16_t(cpuRegisters.PC + i)] = uint8_t(code[i]);
    std::string stack = data.Text(8);
    for (size_t i = 0; i < stack.size(); ++i) memoryImage[uint16_t(cpuRegisters.SP + i)] = uint8_t(stack[i]);
    stopAddresses.clear();
    nextStop = 0;
    for (unsigned n = data.InRange(0, 4); n > 0; --n) stopAddresses.push_back(data.Word());

    lines.clear();
    nextLine = 0;
    std::string text = data.Bytes(data.Remaining());
    for (size_t start = 0; start <= text.size() && lines.size() < 200;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    std::memcpy(imageAtResume, memoryImage, sizeof memoryImage);
    plantedAtResume.clear();
    LoopTarget next = LoopTarget::DebuggerEntry;
    try {
        for (int transfers = 0; transfers < 100; ++transfers) {
            try {
                if (next == LoopTarget::DebuggerEntry) EnterDebugger();
                DebuggerLoop();
            } catch (const ControlTransfer& transfer) {
                next = transfer.target;
                if (next == LoopTarget::CommandLoop) break;  // Q: the program ended
                if (next == LoopTarget::DebuggerEntry) {
                    // The stop: EnterDebugger takes the HALTs out first.
                    RemoveBreakpoints();
                    CheckBreakpointsRemoved();
                }
            }
        }
    } catch (const InputEnd&) {
    }
    RemoveBreakpoints();
    return 0;
}
