// How the 8080 core leaves its loop: stops, the trap call-out and a requested
// stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cstring>
#include <vector>

#include "harness.h"

using namespace i8080test;

namespace {

void SetPattern() {
    cpuRegisters.A = 0x12;
    cpuRegisters.F = 0xD5;
    cpuRegisters.SetBC(0x3456);
    cpuRegisters.SetDE(0x789A);
    cpuRegisters.SetHL(0xBCDE);
    cpuRegisters.SP = 0xE000;
    cpuRegisters.auxFlags = 0x05;
}

// The registers the 8080 core keeps, as one comparable value.
std::vector<unsigned> Snapshot(const CpuRegisters& r) {
    return {r.A, r.F, r.BC(), r.DE(), r.HL(), r.SP, r.PC, r.auxFlags};
}

// Every opcode that only the Z80 has, and HALT, IN and OUT, stops with PC on
// its first byte and nothing changed.
TEST(I8080Stops, StopInstructionsLeaveEverythingAsItWas) {
    const std::vector<uint8_t> stops[] = {
        {0x08, 0x00},       {0x10, 0x05},       {0x18, 0xFE},       {0x20, 0x05}, {0x28, 0x05},
        {0x30, 0x05},       {0x38, 0x05},       {0xCB, 0x00},       {0xD9},       {0xDD, 0x21, 0x00, 0x10},
        {0xFD, 0xE9},       {0xED, 0x00},       {0xED, 0xB0},       {0xED, 0x46}, {0xED, 0x4B, 0x00, 0x10},
        {kHalt},            {0xD3, 0x10},       {0xDB, 0x10},
    };
    static uint8_t before[0x10000];
    for (const auto& code : stops) {
        ResetMachine();
        SetPattern();
        cpuRegisters.PC = 0x0234;
        for (size_t i = 0; i < code.size(); ++i) memoryImage[0x0234 + i] = code[i];
        memoryImage[0x0234 + code.size()] = kHalt;
        const CpuRegisters registersBefore = cpuRegisters;
        std::memcpy(before, memoryImage, sizeof before);

        EXPECT_EQ(RunCore(), StopCause::Instruction) << std::hex << int(code[0]);
        EXPECT_EQ(Snapshot(cpuRegisters), Snapshot(registersBefore)) << std::hex << int(code[0]);
        EXPECT_EQ(std::memcmp(before, memoryImage, sizeof before), 0) << std::hex << int(code[0]);
        EXPECT_EQ(runControl & kRunning, 0);
    }
}

// Resuming on a stop instruction stops there again; the registers written
// back are the live ones.
TEST(I8080Stops, ResumeOnAStopStopsAgain) {
    ResetMachine();
    Poke(0x100, {0x3E, 0x42, 0xDB, 0x10});  // LD A,42h; IN A,(10h)
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x102);
    EXPECT_EQ(cpuRegisters.A, 0x42);
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x102);
}

struct TrapCall {
    uint8_t number;
    uint16_t address;
    CpuRegisters registers;
    bool running;
};

TEST(I8080Traps, ServiceSeesLiveRegistersAndExecutionContinuesBehindTheTrap) {
    ResetMachine();
    std::vector<TrapCall> calls;
    trapService = [&](uint8_t number, uint16_t address) {
        calls.push_back({number, address, cpuRegisters, (runControl & kRunning) != 0});
        cpuRegisters.A = 0x22;
        cpuRegisters.SetHL(0x1234);
        cpuRegisters.F = 0x41;
    };
    // LD A,7; LD DE,5678h; trap 5; HALT
    Poke(0x100, {0x3E, 0x07, 0x11, 0x78, 0x56, 0xED, 0xED, 0x05, kHalt});
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 0x05);
    EXPECT_EQ(calls[0].address, 0x0105);
    EXPECT_EQ(calls[0].registers.PC, 0x0105);
    EXPECT_EQ(calls[0].registers.A, 0x07);
    EXPECT_EQ(calls[0].registers.DE(), 0x5678);
    EXPECT_TRUE(calls[0].running);
    EXPECT_EQ(cpuRegisters.PC, 0x0108);
    EXPECT_EQ(cpuRegisters.A, 0x22);
    EXPECT_EQ(cpuRegisters.HL(), 0x1234);
    EXPECT_EQ(cpuRegisters.F, 0x41);
    EXPECT_EQ(cpuRegisters.DE(), 0x5678);
}

// CALL 0005h through the BDOS entry: the trap stub's RET returns to the
// caller with the service's result.
TEST(I8080Traps, BdosCallReturnsToTheCaller) {
    ResetMachine();
    Poke(0x0005, {0xC3, 0x00, 0xFE});
    Poke(0xFE00, {0xED, 0xED, 0x00, 0xC9});
    trapService = [](uint8_t number, uint16_t) {
        if (number == 0 && cpuRegisters.C == 12) cpuRegisters.A = 0x22;
    };
    Poke(0x100, {0x0E, 0x0C, 0xCD, 0x05, 0x00, kHalt});
    RunCore();
    EXPECT_EQ(cpuRegisters.PC, 0x0105);
    EXPECT_EQ(cpuRegisters.A, 0x22);
    EXPECT_EQ(cpuRegisters.SP, 0xF000);
}

TEST(I8080Traps, TrapBytesWrapPastFFFF) {
    struct {
        uint16_t at;
        uint16_t next;
    } const cases[] = {{0xFFFD, 0x0000}, {0xFFFE, 0x0001}, {0xFFFF, 0x0002}};
    for (const auto& c : cases) {
        ResetMachine();
        std::vector<std::pair<uint8_t, uint16_t>> calls;
        trapService = [&](uint8_t number, uint16_t address) { calls.push_back({number, address}); };
        Poke(c.at, {0xED, 0xED, 0x09});
        memoryImage[c.next] = kHalt;
        cpuRegisters.PC = c.at;
        RunCore();
        ASSERT_EQ(calls.size(), 1u) << std::hex << c.at;
        EXPECT_EQ(calls[0], std::make_pair(uint8_t(0x09), c.at));
        EXPECT_EQ(cpuRegisters.PC, c.next);
    }
}

// A service that ends the program leaves by an exception through the core;
// the next run starts cleanly.
TEST(I8080Traps, ServiceMayLeaveByException) {
    ResetMachine();
    trapService = [](uint8_t, uint16_t) { throw ControlTransfer{LoopTarget::CommandLoop}; };
    Poke(0x100, {0xED, 0xED, 0x03, kHalt});
    EXPECT_THROW(testedCore.resume(), ControlTransfer);

    trapService = nullptr;
    cpuRegisters.PC = 0x100;
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x103);
}

TEST(I8080RequestStop, DuringATrapStopsOnTheInstructionBehindIt) {
    ResetMachine();
    trapService = [](uint8_t, uint16_t) {
        cpuRegisters.A = 0x99;
        testedCore.requestStop();
    };
    Poke(0x0200, {kHalt});
    // CALL 0110h; ... at 0110h: trap 4, RET
    Poke(0x100, {0xCD, 0x10, 0x01});
    Poke(0x110, {0xED, 0xED, 0x04, 0xC9});
    EXPECT_EQ(RunCore(), StopCause::Interrupt);
    EXPECT_EQ(cpuRegisters.PC, 0x0113);
    EXPECT_EQ(cpuRegisters.SP, 0xEFFE);
    EXPECT_EQ(cpuRegisters.A, 0x99);
    EXPECT_EQ(runControl & kRunning, 0);

    // Resuming runs on normally: the RET, then the HALT behind the CALL.
    trapService = nullptr;
    Poke(0x103, {kHalt});
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x0103);
}

TEST(I8080RequestStop, WhileStoppedHasNoEffectOnTheNextRun) {
    ResetMachine();
    Poke(0x100, {0x00, kHalt});
    RunCore();
    testedCore.requestStop();
    cpuRegisters.PC = 0x100;
    EXPECT_EQ(RunCore(), StopCause::Instruction);
    EXPECT_EQ(cpuRegisters.PC, 0x101);
}

void StopFromSignal(int) { testedCore.requestStop(); }

// Runs the core with SIGALRM delivered to handler every 10 ms.
StopCause RunWithAlarmEvery10ms(void (*handler)(int)) {
    struct sigaction action {}, previous{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval every10ms{{0, 10000}, {0, 10000}}, off{};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    StopCause cause = RunCore();
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    return cause;
}

// A program that never calls the system is stopped from a signal handler at
// an instruction boundary.
TEST(I8080RequestStop, FromASignalHandlerStopsAnEndlessLoop) {
    ResetMachine();
    // 0100h: INC A; 0101h: INC BC; 0102h: JP 0100h
    Poke(0x100, {0x3C, 0x03, 0xC3, 0x00, 0x01});

    StopCause cause = RunWithAlarmEvery10ms(StopFromSignal);

    EXPECT_EQ(cause, StopCause::Interrupt);
    uint16_t pc = cpuRegisters.PC;
    ASSERT_TRUE(pc == 0x100 || pc == 0x101 || pc == 0x102) << std::hex << pc;
    // The registers belong to that boundary: A runs one ahead of C only
    // between the INC A and the INC BC.
    EXPECT_EQ(uint8_t(cpuRegisters.A - cpuRegisters.C), pc == 0x101 ? 1 : 0);
    EXPECT_EQ(memoryImage[0x100], 0x3C) << "no byte of the program is touched";
}

// Handlers may jump straight to the handler that usually follows; a stop
// must still be honoured in a loop where every step goes that way.
int hintedLoopSignals = 0;
void StopOrEndLoop(int) {
    // Should the stop be ignored, a HALT planted after a second ends the loop
    // (the test then fails instead of hanging).
    if (++hintedLoopSignals > 100) memoryImage[0x103] = 0x76;
    testedCore.requestStop();
}

TEST(I8080RequestStop, EndsALoopOfUsualSuccessors) {
    ResetMachine();
    // 0100h: LDAX D; INX D; CMP C; JNZ 0100h, scanning memory for FFh
    Poke(0x100, {0x1A, 0x13, 0xB9, 0xC2, 0x00, 0x01});
    for (uint32_t a = 0x106; a < 0x10000; ++a) memoryImage[a] = 0x00;
    for (uint32_t a = 0; a < 0x100; ++a) memoryImage[a] = 0x00;
    cpuRegisters.C = 0xFF;
    hintedLoopSignals = 0;

    StopCause cause = RunWithAlarmEvery10ms(StopOrEndLoop);

    EXPECT_EQ(cause, StopCause::Interrupt);
    EXPECT_EQ(memoryImage[0x103], 0xC2);
    uint16_t pc = cpuRegisters.PC;
    EXPECT_TRUE(pc >= 0x100 && pc <= 0x103) << std::hex << pc;
}

}  // namespace
