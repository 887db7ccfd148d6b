// Another front end in the prompt's place (the debug adapter's): what the
// debugger reports to it, its own breakpoints, its own stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger_support.h"

namespace {

struct Recorder {
    std::vector<StopReport> stops;
    std::vector<std::string> commands;  // what nextCommand runs, in turn
    std::string printed;
    bool ownStop = false;
    int ownStopsTaken = 0;
} recorder;

bool TakeOwnStop() {
    if (!recorder.ownStop) return false;
    recorder.ownStop = false;
    ++recorder.ownStopsTaken;
    return true;
}
void ShowStop(const StopReport& report) { recorder.stops.push_back(report); }
DebugResult NextCommand() {
    if (recorder.commands.empty()) return kDebugQuit;
    std::string line = recorder.commands.front();
    recorder.commands.erase(recorder.commands.begin());
    return RunDebugCommandLine(line.c_str());
}
uint16_t NoInput(char* buffer, uint16_t) {
    buffer[0] = '.';
    buffer[1] = 0;
    return 1;
}
void Print(const char* text) { recorder.printed += text; }
void PrintLine(const char* text) { recorder.printed += std::string(text) + "\r\n"; }

const DebuggerFrontEnd recording = {TakeOwnStop, ShowStop, NextCommand, NoInput, Print, PrintLine};

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        recorder = Recorder{};
        SetDebuggerFrontEnd(&recording);
        // 0100: LD A,41 / NOP / NOP / CALL 0200 ... 0200: RET
        const uint8_t code[] = {0x3E, 0x41, 0x00, 0x00, 0xCD, 0x00, 0x02};
        std::copy(std::begin(code), std::end(code), memoryImage + 0x100);
        memoryImage[0x200] = 0xC9;
        cpuRegisters.PC = 0x100;
    }
    void TearDown() override { SetDebuggerFrontEnd(nullptr); }

    // Runs body until control leaves; returns where to.
    template <typename Body>
    static LoopTarget Leave(Body body) {
        try {
            body();
        } catch (const ControlTransfer& transfer) {
            return transfer.target;
        }
        ADD_FAILURE() << "control did not leave";
        return LoopTarget::CommandLoop;
    }
};

}  // namespace

TEST_F(FrontEnd, ItsBreakpointsStopGoAndProceedButNotTrace) {
    const uint16_t addresses[] = {0x103, 0x200};
    EXPECT_EQ(SetFrontEndBreakpoints(addresses, 2), 2u);
    InsertBreakpoints(InsertMode::Go);
    EXPECT_EQ(memoryImage[0x103], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x200], kHaltOpcode);
    RemoveBreakpoints();
    InsertBreakpoints(InsertMode::Trace);
    EXPECT_EQ(memoryImage[0x103], 0x00);
    RemoveBreakpoints();
    EXPECT_EQ(FindFrontEndBreakpoint(0x200), 1);
    EXPECT_EQ(FindFrontEndBreakpoint(0x101), -1);
    // They are no numbered breakpoints: BL lists none, L marks none.
    EXPECT_EQ(RunDebugCommandLine("BL"), kDebugDone);
    EXPECT_EQ(recorder.printed, "");

    std::vector<uint16_t> many(kFrontEndBreakpoints + 5, 0x300);
    EXPECT_EQ(SetFrontEndBreakpoints(many.data(), unsigned(many.size())), kFrontEndBreakpoints);
    EXPECT_EQ(SetFrontEndBreakpoints(nullptr, 0), 0u);
    EXPECT_EQ(FindFrontEndBreakpoint(0x300), -1);
}

TEST_F(FrontEnd, StopsAreReportedToItWithTheirKind) {
    const uint16_t at = 0x103;
    SetFrontEndBreakpoints(&at, 1);
    cpuRegisters.PC = 0x103;
    InsertBreakpoints(InsertMode::Go);
    recorder.commands = {"X"};  // then quit
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::CommandLoop);
    ASSERT_EQ(recorder.stops.size(), 1u);
    EXPECT_TRUE(recorder.stops[0].expected);
    EXPECT_EQ(recorder.stops[0].frontEndBreakpoint, 0);
    EXPECT_EQ(recorder.stops[0].userBreakpoint, -1);
    EXPECT_FALSE(recorder.stops[0].atTemporary);
    EXPECT_EQ(memoryImage[0x103], 0x00);  // the HALT is out before the report
    // The prompt's texts go to the front end, not the terminal.
    EXPECT_EQ(recorder.printed, "Syntax - Fehler\r\n");

    // The program's own HALT: unexpected, nothing of the prompt printed.
    ResetMachine();
    recorder = Recorder{};
    memoryImage[0x180] = 0x76;
    cpuRegisters.PC = 0x180;
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::CommandLoop);
    ASSERT_EQ(recorder.stops.size(), 1u);
    EXPECT_FALSE(recorder.stops[0].expected);
    EXPECT_EQ(recorder.printed, "");

    // G stepping off a front end's breakpoint runs one instruction first.
    SetUp();
    const uint16_t first = 0x100;
    SetFrontEndBreakpoints(&first, 1);
    recorder.commands = {"G"};
    EXPECT_EQ(Leave([] { DebuggerLoop(); }), LoopTarget::DebuggerEntry);
    EXPECT_NE(memoryImage[0x100], kHaltOpcode);  // stepped off first
    EXPECT_EQ(memoryImage[0x102], kHaltOpcode);
}

TEST_F(FrontEnd, ItsOwnStopLetsTheProgramGoOnAsItRan) {
    // Running under P with a user breakpoint; the front end asked for a stop
    // (no Ctrl-C): its breakpoints change, the same ones go back in, and the
    // program resumes without a report.
    RunDebugCommandLine("BP 200");
    debugger.insertMode = InsertMode::Proceed;
    SetTemporary(0, 0x107);
    InsertBreakpoints(InsertMode::Proceed);
    lastStopWasInterrupt = true;
    recorder.ownStop = true;
    int resumed = resumeCalls;
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::DebuggerEntry);
    EXPECT_EQ(resumeCalls, resumed + 1);
    EXPECT_EQ(recorder.ownStopsTaken, 1);
    EXPECT_TRUE(recorder.stops.empty());
    EXPECT_EQ(memoryImage[0x107], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x200], kHaltOpcode);
    RemoveBreakpoints();

    // A Ctrl-C or Ctrl-\ at the same time is the user's: reported as an
    // interruption.
    lastStopWasInterrupt = true;
    recorder.ownStop = true;
    runControl.store(kBreakSeen);
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::CommandLoop);
    runControl.store(0);
    lastStopWasInterrupt = lastStopWasQuitKey = true;
    EXPECT_EQ(Leave([] { EnterDebugger(); }), LoopTarget::CommandLoop);
    EXPECT_EQ(recorder.ownStopsTaken, 1);
    ASSERT_EQ(recorder.stops.size(), 2u);
    EXPECT_TRUE(recorder.stops[0].interrupted);
    EXPECT_TRUE(recorder.stops[1].interrupted && recorder.stops[1].quitKey);
}
