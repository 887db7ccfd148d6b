// Debugger sessions through a pseudo-terminal: stops, steps, breakpoints,
// memory and register commands, Ctrl-C with DEBUG ON, and quitting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

const std::string kPrompt = "(A:\\)";
const std::string kInterruption = "\r\nProgrammunterbrechung!\r\nKurzanleitung mit 'H'\r\n";

class DebuggerSession : public ::testing::Test {
protected:
    pty::TempFolder drive;
    std::unique_ptr<pty::Session> session;

    void Start(const std::string& program, bool debugOn, const std::string& emulator = MARLIN_PATH,
               std::map<std::string, std::string> env = {}) {
        drive.CopyIn(pty::TestProgram(program), program);
        StartEmulator(debugOn, emulator, env);
        session->TypeLine(program.substr(0, program.find('.')));
    }
    // The emulator at its command prompt, on a drive that holds the programs.
    void StartEmulator(bool debugOn, const std::string& emulator = MARLIN_PATH,
                       std::map<std::string, std::string> env = {}) {
        pty::Options options;
        options.program = emulator;
        options.workingDirectory = drive.Path();
        options.env["CPM_DRIVE_A"] = drive.Path();
        if (debugOn) options.env["DEBUG"] = "ON";
        for (const auto& [name, value] : env) options.env[name] = value;
        for (const char* name : {"CCP-PROMPT", "DEB-PROMPT", "BREAK", "ASCII_SIZE"})
            if (!options.env.count(name)) options.unsetEnv.push_back(name);
        if (!debugOn) options.unsetEnv.push_back("DEBUG");
        session = std::make_unique<pty::Session>(options);
        ASSERT_TRUE(session->WaitFor(kPrompt)) << session->Output();
    }

    // Everything written from the start of the command to the next debugger
    // prompt (the prompt itself excluded).
    std::string Command(const std::string& line) {
        size_t before = session->Output().size();
        session->MarkEnd();
        session->TypeLine(line);
        EXPECT_TRUE(session->WaitFor("\n->")) << "after " << line << ":\n" << session->Output();
        std::string text = session->Output().substr(before);
        return text.substr(0, text.size() - 2);
    }
    // Waits for the first debugger prompt and returns what came before it.
    std::string FirstStop() {
        size_t before = session->Output().size();
        EXPECT_TRUE(session->WaitFor("\n->")) << session->Output();
        std::string text = session->Output().substr(before);
        return text.substr(0, text.size() - 2);
    }
    void Quit() {
        session->TypeLine("Q");
        EXPECT_TRUE(session->WaitFor(kPrompt)) << session->Output();
    }
    // A command that lets the program run to its end: the end leaves the
    // debugger, and the command prompt follows. Returns what came before it.
    std::string RunToEnd(const std::string& line) {
        size_t before = session->Output().size();
        session->MarkEnd();
        session->TypeLine(line);
        EXPECT_TRUE(session->WaitFor(kPrompt)) << "after " << line << ":\n" << session->Output();
        return session->Output().substr(before);
    }
    // The memory the ended program left (SAVE from 0100h) holds its own
    // bytes from offset on: no HALT of a breakpoint or step stayed behind.
    void ExpectProgramBytesIntact(const std::string& program, size_t offset = 0, size_t count = std::string::npos) {
        std::string original = drive.Read(program);
        unsigned pages = unsigned((original.size() + 255) / 256);
        session->TypeLine("SAVE " + std::to_string(pages) + " MEMORY.DAT");
        ASSERT_TRUE(session->WaitFor(kPrompt)) << session->Output();
        std::string memory = drive.Read("MEMORY.DAT");
        ASSERT_GE(memory.size(), original.size());
        if (count == std::string::npos) count = original.size() - offset;
        EXPECT_EQ(memory.substr(offset, count), original.substr(offset, count));
    }
    // G, and Ctrl-C once the program has written marker and runs.
    void RunThenInterrupt(const std::string& marker) {
        session->MarkEnd();
        session->TypeLine("G");
        ASSERT_TRUE(session->WaitFor(marker)) << session->Output();
        std::this_thread::sleep_for(100ms);
        session->Press(pty::Key::CtrlC);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

}  // namespace

TEST_F(DebuggerSession, StopsAtTheProgramsHaltWithTheInterruptionText) {
    Start("DHALT.COM", false);
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, kInterruption + "F =S0Z0A0P0N0C0 A =41 ")) << stop;
    EXPECT_TRUE(Has(stop, "PC=0102 SP=FDFE\r\n")) << stop;
    EXPECT_TRUE(Has(stop, "0102 76             HALT    \r\n")) << stop;
    // G executes the HALT again; O moves past it.
    EXPECT_TRUE(Has(Command("G"), kInterruption));
    Command("O");
    // The program writes AFTER and ends; its end leaves the debugger.
    EXPECT_TRUE(Has(RunToEnd("G"), "AFTER\r\n"));
}

TEST_F(DebuggerSession, DebugOnStopsBeforeTheFirstInstructionAndTraces) {
    Start("DSTEP.COM", true);
    std::string stop = FirstStop();
    EXPECT_FALSE(Has(stop, "Programmunterbrechung")) << stop;
    EXPECT_TRUE(Has(stop, "PC=0100 SP=FDFE\r\n")) << stop;
    EXPECT_TRUE(Has(stop, "0100 3E 01          LD      A,01\r\n")) << stop;

    EXPECT_TRUE(Has(Command("T"), "0102 18 02          JR      0106\r\n"));
    EXPECT_TRUE(Has(Command("t"), "PC=0106"));                 // JR taken
    std::string into = Command("T");                           // into the call
    EXPECT_TRUE(Has(into, "PC=0118 SP=FDFC")) << into;
    EXPECT_FALSE(Has(into, "Programmunterbrechung"));
    std::string steps = Command("T 2");                         // LD B,2; NOP
    EXPECT_TRUE(Has(steps, "PC=011A")) << steps;
    EXPECT_TRUE(Has(steps, "PC=011B")) << steps;
    EXPECT_TRUE(Has(Command("T"), "PC=0109 SP=FDFE"));          // RET to the return address
    std::string zero = Command("T");                            // JR +0
    EXPECT_TRUE(Has(zero, "PC=010B")) << zero;
    // No HALT left behind at any of the addresses stepped over.
    EXPECT_EQ(Command("S 100 L 1C 76"), "S 100 L 1C 76\r\n");
    EXPECT_TRUE(Has(Command("D 100 L 1C"), "0100\t3E 01 18 02 00 00 CD 18-01 18 00 11 1C 01 0E 09 "));
    Quit();
}

TEST_F(DebuggerSession, ProceedRunsCallsAsAWholeButStopsAtBreakpointsInside) {
    Start("DSTEP.COM", true);
    FirstStop();
    Command("G ,106");
    std::string over = Command("P");
    EXPECT_TRUE(Has(over, "PC=0109 SP=FDFE")) << over;

    Command("RPC 106");
    Command("BP 11A");
    std::string inside = Command("P");
    EXPECT_FALSE(Has(inside, "Programmunterbrechung")) << inside;
    EXPECT_TRUE(Has(inside, "PC=011A SP=FDFC")) << inside;
    EXPECT_TRUE(Has(inside, "011A 00             NOP                 ;Br 0 (e)")) << inside;
    // BC without a number deletes the breakpoint at PC.
    Command("BC");
    EXPECT_EQ(Command("BL"), "BL\r\n");
    EXPECT_TRUE(Has(RunToEnd("G"), "DONE\r\n"));
    ExpectProgramBytesIntact("DSTEP.COM");
}

// The exact core repeats a block instruction one iteration per dispatch: T
// runs one iteration (PC stays on LDIR until BC is 0), T with a count one per
// step; P and G off a breakpoint run the block whole. The design core
// (CPM_CPU=DESIGN) runs it whole in one T.
TEST_F(DebuggerSession, TraceRunsOneIterationOfABlockInstructionOnTheExactCore) {
    Start("DBLOCK.COM", true, MARLIN_PATH, {{"CPM_CPU", "EXACT"}});
    FirstStop();
    Command("T 3");
    std::string first = Command("T");
    EXPECT_TRUE(Has(first, "BC =0002 DE =0114 HL =0111 PC=0109")) << first;
    EXPECT_FALSE(Has(first, "Programmunterbrechung")) << first;
    EXPECT_TRUE(Has(Command("D 110 L 6"), "0110\t41 42 43 41 00 00"));
    std::string rest = Command("T 2");
    EXPECT_TRUE(Has(rest, "BC =0001 DE =0115 HL =0112 PC=0109")) << rest;
    EXPECT_TRUE(Has(rest, "BC =0000 DE =0116 HL =0113 PC=010B")) << rest;
    EXPECT_TRUE(Has(Command("D 110 L 6"), "0110\t41 42 43 41 42 43"));

    for (const char* line : {"RPC 109", "RBC 3", "RHL 110", "RDE 113", "F 113 L 3 0"}) Command(line);
    std::string over = Command("P");
    EXPECT_TRUE(Has(over, "BC =0000 DE =0116 HL =0113 PC=010B")) << over;

    for (const char* line : {"RPC 100", "F 113 L 3 0", "BP 109"}) Command(line);
    EXPECT_TRUE(Has(Command("G"), "BC =0003 DE =0113 HL =0110 PC=0109"));
    RunToEnd("G");
    ExpectProgramBytesIntact("DBLOCK.COM", 0, 0x13);
}

TEST_F(DebuggerSession, TraceRunsABlockInstructionWholeOnTheDesignCore) {
    Start("DBLOCK.COM", true, MARLIN_PATH, {{"CPM_CPU", "DESIGN"}});
    FirstStop();
    Command("T 3");
    std::string block = Command("T");
    EXPECT_TRUE(Has(block, "BC =0000 DE =0116 HL =0113 PC=010B")) << block;
    EXPECT_TRUE(Has(Command("D 110 L 6"), "0110\t41 42 43 41 42 43"));
    Quit();
}

// P, T and G at an address that holds a breakpoint on a CALL run the CALL
// instead of stopping there again. Both programs.
TEST_F(DebuggerSession, StepsAndGoLeaveABreakpointAtTheCurrentAddress) {
    for (const std::string emulator : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(emulator);
        Start("DWAIT.COM", true, emulator);
        FirstStop();
        Command("BP 105");  // CALL 5 that writes WAITING
        EXPECT_TRUE(Has(Command("G"), "PC=0105"));
        std::string over = Command("P");
        EXPECT_TRUE(Has(over, "WAITING\r\n")) << over;
        EXPECT_TRUE(Has(over, "PC=0108")) << over;
        Command("RPC 105");
        std::string into = Command("T");
        EXPECT_TRUE(Has(into, "PC=0005")) << into;
        Command("RPC 105");
        Command("RSP FDFE");
        Command("BP 10A");  // CALL 5 that waits for a key
        std::string go = Command("G");
        EXPECT_TRUE(Has(go, "WAITING\r\n")) << go;
        EXPECT_TRUE(Has(go, "PC=010A")) << go;
        EXPECT_FALSE(Has(go, "Programmunterbrechung")) << go;
        session->MarkEnd();
        session->TypeLine("G");
        ASSERT_TRUE(session->WaitFor("G\r\n")) << session->Output();
        std::this_thread::sleep_for(100ms);
        session->Type("x");
        ASSERT_TRUE(session->WaitFor("GOT\r\n")) << session->Output();
        ASSERT_TRUE(session->WaitFor(kPrompt)) << session->Output();
    }
}

TEST_F(DebuggerSession, GoWithStartAndStopAddresses) {
    Start("DSTEP.COM", true);
    FirstStop();
    std::string stop = Command("G ,10B");
    EXPECT_FALSE(Has(stop, "Programmunterbrechung")) << stop;
    EXPECT_TRUE(Has(stop, "PC=010B")) << stop;
    EXPECT_TRUE(Has(Command("G 118,11B"), "PC=011B"));
    EXPECT_TRUE(Has(Command("G 100,200,300"), "Syntax - Fehler\r\n"));
    EXPECT_TRUE(Has(Command("G ,200,300"), "Syntax - Fehler\r\n"));
    EXPECT_TRUE(Has(RunToEnd("G 10B"), "DONE\r\n"));
}

TEST_F(DebuggerSession, BreakpointCommandsAndMessages) {
    Start("DSTEP.COM", true);
    FirstStop();
    Command("BP 100");
    Command("BP 11A");
    EXPECT_EQ(Command("BL"), "BL\r\n0 e 0100\r\n1 e 011A\r\n");
    Command("BD 1");
    EXPECT_EQ(Command("BL"), "BL\r\n0 e 0100\r\n1 d 011A\r\n");
    EXPECT_TRUE(Has(Command("BP 100"), "Breakpoint bereits definiert\r\n"));
    EXPECT_TRUE(Has(Command("BC 9"), "Breakpoint nicht gefunden\r\n"));
    EXPECT_TRUE(Has(Command("BC 10"), "zu gro\xE1" "e oder falsche Zahl\r\n"));
    for (int i = 0; i < 8; ++i) Command("BP " + std::to_string(200 + i));
    EXPECT_TRUE(Has(Command("BP 300"), "zu viele Breakpoints definiert\r\n"));
    // Past the enabled breakpoint at 0100; the disabled one at 011A is not
    // written, so G runs to the end, and the program's end takes the
    // inserted HALTs out again.
    Command("O");
    std::string run = RunToEnd("G");
    EXPECT_TRUE(Has(run, "DONE\r\n")) << run;
    ExpectProgramBytesIntact("DSTEP.COM");
}

TEST_F(DebuggerSession, MemoryCommandsAndRegisterChanges) {
    Start("DSTEP.COM", true);
    FirstStop();
    Command("E 200 'AB' 1234");
    EXPECT_TRUE(Has(Command("D 200 L 4"), "0200\t41 42 34 12"));
    Command("F 300 L 8 1 2 3");
    EXPECT_TRUE(Has(Command("D 300 L 8"), "0300\t01 02 03 01 02 03 01 02-"));
    EXPECT_EQ(Command("S 300 L 8 1 2"), "S 300 L 8 1 2\r\n0300\r\n0303\r\n0306\r\n");
    Command("M 300 L 3 301");
    EXPECT_TRUE(Has(Command("D 300 L 4"), "0300\t01 01 02 03"));
    // The byte editor: an empty answer keeps a byte, a full stop ends.
    session->MarkEnd();
    session->TypeLine("E 200");
    ASSERT_TRUE(session->WaitFor("0200 41: "));
    session->TypeLine("");
    ASSERT_TRUE(session->WaitFor("0201 42: "));
    session->TypeLine("7");
    ASSERT_TRUE(session->WaitFor("0202 34: "));
    session->TypeLine(".");
    ASSERT_TRUE(session->WaitFor("\n->"));
    EXPECT_TRUE(Has(Command("D 200 L 3"), "0200\t41 07 34"));

    Command("RA=7F");
    Command("RHL 1234");
    Command("RF S1 C1");
    Command("RBC' 5678");
    std::string shown = Command("R");
    EXPECT_TRUE(Has(shown, "F =S1Z0A0P0N0C1 A =7F BC =0000 DE =0000 HL =1234 PC=0100")) << shown;
    EXPECT_TRUE(Has(shown, "BC'=5678")) << shown;
    EXPECT_TRUE(Has(Command("RA 100"), "zu gro\xE1" "e oder falsche Zahl\r\n"));
    EXPECT_TRUE(Has(Command("RX 1"), "Syntax - Fehler\r\n"));
    Command("RPC 10B");
    EXPECT_TRUE(Has(Command("T"), "PC=010E"));
    Quit();
}

TEST_F(DebuggerSession, CtrlCWithDebugOnStopsARunningLoop) {
    Start("DSPIN.COM", true);
    FirstStop();
    RunThenInterrupt("G\r\n");
    size_t before = session->Output().size();
    ASSERT_TRUE(session->WaitFor("\n->")) << session->Output();
    std::string stop = session->Output().substr(before);
    EXPECT_FALSE(Has(stop, "Programmunterbrechung")) << stop;
    EXPECT_TRUE(Has(stop, "PC=010")) << stop;
    // The loop is intact and runs on from where it stopped.
    EXPECT_TRUE(Has(Command("D 100 L 4"), "0100\t23 C3 00 01"));
    EXPECT_TRUE(Has(Command("T"), "PC=010"));
    Quit();
}

TEST_F(DebuggerSession, CtrlCDuringAConsoleWaitStopsAfterTheCall) {
    Start("DWAIT.COM", true);
    FirstStop();
    RunThenInterrupt("WAITING\r\n");
    std::this_thread::sleep_for(100ms);
    session->Type("x");
    size_t before = session->Output().size();
    ASSERT_TRUE(session->WaitFor("\n->")) << session->Output();
    std::string stop = session->Output().substr(before);
    EXPECT_FALSE(Has(stop, "Programmunterbrechung")) << stop;
    // The BDOS call completes; the stop is at the RET behind its trap.
    EXPECT_TRUE(Has(stop, "A =78 ")) << stop;
    EXPECT_TRUE(Has(stop, "PC=FE09")) << stop;
    EXPECT_TRUE(Has(RunToEnd("G"), "GOT\r\n"));
}

TEST_F(DebuggerSession, QuitClosesTheProgramsFiles) {
    Start("DMAKE.COM", false);
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, "MADE\r\n")) << stop;
    Quit();
    // A file left open would still be registered for this FCB and refuse
    // to be made again.
    session->TypeLine("DMAKE");
    stop = FirstStop();
    EXPECT_TRUE(Has(stop, "MADE\r\n")) << stop;
    Quit();
    EXPECT_EQ(drive.Read("OUT.TXT").size(), 128u);
}

TEST_F(DebuggerSession, The8080ShowsItsOwnRegistersAndZ80Mnemonics) {
    Start("DHALT.COM", true, MINNOW_PATH);
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, "F=S0Z0A0P0C0 A=00 BC=0000 DE=0000 HL=0000 PC=0100 SP=FDFE IFF=0\r\n"
                          "0100 3E 41          LD      A,41\r\n")) << stop;
    EXPECT_TRUE(Has(Command("T"), "PC=0102"));
    EXPECT_TRUE(Has(Command("RIX 0"), "Syntax - Fehler\r\n"));
    EXPECT_TRUE(Has(Command("L 103 L 1"), "0103 11 0E 01       LD      DE,010E\r\n"));
    Quit();
}

TEST_F(DebuggerSession, StepsIntoARealProgramFromItsFirstInstruction) {
    std::string mbasic = pty::SharedProgram("MBASIC.COM");
    if (mbasic.empty()) GTEST_SKIP() << "the shared CP/M programs are not present";
    drive.CopyIn(mbasic, "MBASIC.COM");
    Start("DHALT.COM", true);  // any program: only to reach the prompt with DEBUG ON
    FirstStop();
    Quit();
    session->TypeLine("MBASIC");
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, "PC=0100")) << stop;
    std::string steps = Command("T A");  // ten steps: three lines each
    EXPECT_EQ(std::count(steps.begin(), steps.end(), '\n'), 1 + 10 * 3) << steps;
    Command("P 5");
    size_t before = session->Output().size();
    session->TypeLine("G");
    ASSERT_TRUE(session->WaitFor("Ok")) << session->Output();
    EXPECT_TRUE(Has(session->Output().substr(before), "BASIC"));
    session->TypeLine("SYSTEM");
    // The program's end leaves the debugger.
    ASSERT_TRUE(session->WaitFor(kPrompt)) << session->Output();
}

TEST_F(DebuggerSession, DebugsARealProgramOnThe8080) {
    std::string stat = pty::SharedProgram("STAT.COM");
    if (stat.empty()) GTEST_SKIP() << "the shared CP/M programs are not present";
    drive.CopyIn(stat, "STAT.COM");
    StartEmulator(true, MINNOW_PATH);
    session->TypeLine("STAT *.*");
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, "F=S0Z0A0P0C0 A=00 BC=0000 DE=0000 HL=0000 PC=0100 SP=FDFE IFF=0\r\n"
                          "0100 C3 24 02       JP      0224\r\n")) << stop;
    EXPECT_TRUE(Has(Command("T"), "PC=0224 SP=FDFE IFF=0\r\n0224 21 00 00       LD      HL,0000\r\n"));
    std::string two = Command("T 2");
    EXPECT_TRUE(Has(two, "PC=0227 ") && Has(two, "HL=FDFE PC=0228 ")) << two;
    // To the first call, with a breakpoint on the second instruction of the
    // routine it calls: P stops inside; P from the breakpoint steps over it.
    EXPECT_TRUE(Has(Command("G ,235"), "PC=0235 SP=0D01 IFF=0\r\n0235 CD 45 0C       CALL    0C45\r\n"));
    Command("BP C46");
    std::string inside = Command("P");
    EXPECT_FALSE(Has(inside, "Programmunterbrechung")) << inside;
    EXPECT_TRUE(Has(inside, "PC=0C46 SP=0CFF IFF=0\r\n0C46 1A             LD      A,(DE)      ;Br 0 (e)\r\n"))
        << inside;
    EXPECT_TRUE(Has(Command("P"), "PC=0C47 "));
    EXPECT_TRUE(Has(Command("G ,238"), "PC=0238 SP=0D01 "));  // back behind the call
    // The program runs to its end, which leaves the debugger, with the
    // breakpoint's byte restored; the next program runs normally.
    Command("BD 0");
    EXPECT_TRUE(Has(RunToEnd("G"), "A:STAT."));
    ExpectProgramBytesIntact("STAT.COM", 0xC46 - 0x100, 1);
    session->TypeLine("SET DEBUG=OFF");
    ASSERT_TRUE(session->WaitFor(kPrompt));
    session->MarkEnd();
    session->TypeLine("STAT");
    ASSERT_TRUE(session->WaitFor("A: R/W, SPACE: ")) << session->Output();
    ASSERT_TRUE(session->WaitFor(kPrompt)) << session->Output();
}

TEST_F(DebuggerSession, CtrlCWithBreakOnEndsTheProgramAndLeavesNoHalt) {
    Start("DLOOP.COM", false, MARLIN_PATH, {{"BREAK", "ON"}, {"DEB-PROMPT", "dbg$g"}});
    ASSERT_TRUE(session->WaitFor(kInterruption)) << session->Output();
    ASSERT_TRUE(session->WaitFor("dbg>")) << session->Output();
    session->TypeLine("BP 200");
    ASSERT_TRUE(session->WaitFor("dbg>"));
    session->TypeLine("BP 300");
    ASSERT_TRUE(session->WaitFor("dbg>"));
    session->TypeLine("O");
    ASSERT_TRUE(session->WaitFor("dbg>"));
    RunThenInterrupt("G\r\n");
    // The program ends; its abort target is the debugger's loop.
    ASSERT_TRUE(session->WaitFor("^C\r\ndbg>")) << session->Output();
    size_t before = session->Output().size();
    session->TypeLine("S 101 L 300 76");
    ASSERT_TRUE(session->WaitFor("dbg>"));
    EXPECT_EQ(session->Output().substr(before), "S 101 L 300 76\r\ndbg>") << "a HALT was left in memory";
    // Ctrl-C at the prompt and inside the byte editor: back to the prompt.
    session->Press(pty::Key::CtrlC);
    ASSERT_TRUE(session->WaitFor("^C\r\ndbg>")) << session->Output();
    session->TypeLine("E 200");
    ASSERT_TRUE(session->WaitFor("0200 00: "));
    session->Press(pty::Key::CtrlC);
    ASSERT_TRUE(session->WaitFor("^C\r\ndbg>")) << session->Output();
    session->TypeLine("BL");
    ASSERT_TRUE(session->WaitFor("0 e 0200\r\n1 e 0300\r\ndbg>")) << session->Output();
    Quit();
}

// A program's symbol file and listing beside it: read at its start, labels
// in the stop display and listing, Z for the source line, N for another
// file with an offset; the next program without them is shown as ever.
TEST_F(DebuggerSession, ReadsTheSymbolsAndListingBesideTheProgram) {
    drive.Write("DSTEP.SYM", "0100 START\t0118 SUBR\r\nnot a pair\r\n0106 OVER\r\n\x1A");
    drive.Write("DSTEP.PRN",
                "\r\n\r\n"
                " 0100 3E01      start:  LD A,1          ; 0100\r\n"
                " 0102 1802              JR over         ; 0102\r\n\x1A");
    drive.Write("EXTRA.SYM", "0018 MOVED\r\n");
    Start("DSTEP.COM", true);
    std::string stop = FirstStop();
    EXPECT_TRUE(Has(stop, "1 unlesbare Zeile(n) in DSTEP.SYM \x81" "bersprungen\r\n")) << stop;
    EXPECT_TRUE(Has(stop, "START:\r\n0100 3E 01          LD      A,01\r\n")) << stop;
    EXPECT_TRUE(Has(Command("T"), "START+02:\r\n0102 18 02          JR      OVER\r\n"));
    EXPECT_TRUE(Has(Command("Z"), "DSTEP.PRN 4:         JR over         ; 0102\r\n"));
    EXPECT_TRUE(Has(Command("L SUBR L 1"), "SUBR:\r\n0118 06 02          LD      B,02\r\n"));
    EXPECT_TRUE(Has(Command("N EXTRA.SYM 100"), "1 Symbol(e) geladen\r\n"));
    EXPECT_TRUE(Has(Command("L MOVED L 1"), "SUBR:\r\nMOVED:\r\n0118"));
    std::string missing = Command("N NOSUCH.SYM");
    EXPECT_FALSE(Has(missing, "Syntax")) << missing;
    EXPECT_TRUE(Has(Command("G ,SUBR"), "SUBR:\r\n0118"));
    EXPECT_TRUE(Has(RunToEnd("G"), "DONE\r\n"));

    // DHALT has no symbols: its stop shows no label, its listing no name.
    drive.CopyIn(pty::TestProgram("DHALT.COM"), "DHALT.COM");
    session->TypeLine("DHALT");
    std::string plain = FirstStop();
    EXPECT_FALSE(Has(plain, "START")) << plain;
    EXPECT_TRUE(Has(plain, "\r\n0100 3E 41          LD      A,41\r\n")) << plain;
    Quit();
    // RUN reads them as well.
    session->TypeLine("RUN DSTEP.COM");
    EXPECT_TRUE(Has(FirstStop(), "START:\r\n0100 3E 01")) << session->Output();
    Quit();
}

// minnow lists in Intel mnemonics on request; marlin keeps the Z80's.
TEST_F(DebuggerSession, MinnowListsIntelMnemonicsOnRequest) {
    Start("DHALT.COM", true, MINNOW_PATH, {{"CPM_MNEMONICS", "INTEL"}});
    EXPECT_TRUE(Has(FirstStop(), "0100 3E 41          MVI     A,41\r\n"));
    EXPECT_TRUE(Has(Command("L 102 L 4"), "0102 76             HLT     \r\n0103 11 0E 01       LXI     D,010E\r\n"));
    Quit();
    session.reset();
    Start("DHALT.COM", true, MARLIN_PATH, {{"CPM_MNEMONICS", "INTEL"}});
    EXPECT_TRUE(Has(FirstStop(), "0100 3E 41          LD      A,41\r\n"));
    Quit();
}
