// Ctrl-C around the entry of a program: one that comes while the program is
// being prepared or entered stops it before its first instruction, on both
// cores, and leaves no stop byte behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "debugger/debugger.h"
#include "i8080/i8080.h"
#include "machine/machine.h"
#include "z80/z80.h"

namespace {

const ProcessorCore* realCore = nullptr;

// The core's start with a Ctrl-C arriving on its way in, before it runs.
[[noreturn]] void ResumeAfterCtrlC() {
    raise(SIGINT);
    realCore->resume();
    __builtin_unreachable();
}
void RequestStopOfRealCore() { realCore->requestStop(); }

enum class CtrlC { None, BeforeResume, DuringEntry };

struct Outcome {
    LoopTarget target;
    uint8_t a;
};

// LD A,1; NOP; HALT at 0100h, a temporary stop planted on the NOP.
Outcome RunWithCtrlC(const ProcessorCore& core, CtrlC ctrlC, LoopTarget target) {
    static ProcessorCore entering;
    realCore = &core;
    entering = ProcessorCore{core.isZ80, ResumeAfterCtrlC, RequestStopOfRealCore};
    BindProcessorCore(ctrlC == CtrlC::DuringEntry ? entering : core);
    InstallBreakHandler();

    const uint8_t program[] = {0x3E, 0x01, 0x00, 0x76};
    std::memcpy(memoryImage + 0x0100, program, sizeof program);
    cpuRegisters = CpuRegisters{};
    cpuRegisters.PC = 0x0100;
    cpuRegisters.SP = 0xFDFE;
    runControl.store(0);
    debugSetting = 0;
    breakSetting = 0;
    abortTarget = target;
    ClearBreakpoints();
    PlantTemporary(0, 0x0102);

    if (ctrlC == CtrlC::BeforeResume) raise(SIGINT);
    Outcome outcome{};
    try {
        ResumeProcessor();
    } catch (const ControlTransfer& transfer) {
        outcome.target = transfer.target;
    }
    outcome.a = cpuRegisters.A;
    return outcome;
}

TEST(CtrlCAtProgramEntry, StopsBeforeTheFirstInstruction) {
    struct Case {
        CtrlC ctrlC;
        LoopTarget from;
        LoopTarget expected;
        uint8_t a;
    } cases[] = {
        // Without Ctrl-C the program runs to the temporary stop.
        {CtrlC::None, LoopTarget::CommandLoop, LoopTarget::DebuggerEntry, 1},
        {CtrlC::BeforeResume, LoopTarget::CommandLoop, LoopTarget::CommandLoop, 0},
        {CtrlC::DuringEntry, LoopTarget::CommandLoop, LoopTarget::CommandLoop, 0},
        // Resumed from the debugger: back to its prompt, the program kept.
        {CtrlC::BeforeResume, LoopTarget::DebuggerLoop, LoopTarget::DebuggerLoop, 0},
        {CtrlC::DuringEntry, LoopTarget::DebuggerLoop, LoopTarget::DebuggerLoop, 0},
    };
    for (const ProcessorCore* core : {&z80ExactCore, &z80Core, &i8080ExactCore, &i8080Core}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (core->isZ80 ? "Z80" : "8080") << (core->isExact ? " exact" : "")
                                            << " case " << int(c.ctrlC) << "/" << int(c.from));
            Outcome outcome = RunWithCtrlC(*core, c.ctrlC, c.from);
            EXPECT_EQ(outcome.target, c.expected);
            EXPECT_EQ(outcome.a, c.a);
            EXPECT_EQ(runControl.load() & kRunning, 0);
            if (c.ctrlC == CtrlC::None) {
                EXPECT_EQ(cpuRegisters.PC, 0x0102);  // at the temporary stop
                RemoveBreakpoints();
                continue;
            }
            EXPECT_EQ(cpuRegisters.PC, 0x0100);
            // Neither the entry stop nor the temporary stop stays in memory.
            EXPECT_EQ(memoryImage[0x0100], 0x3E);
            EXPECT_EQ(memoryImage[0x0102], 0x00);
        }
    }
}

}  // namespace
