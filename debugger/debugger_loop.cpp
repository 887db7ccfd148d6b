// The debugger's entry after a stop, its command loop, the command tables,
// the help text and Q.
#include "ccp/ccp.h"
#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

DebuggerState debugger;

namespace {

// Command table: a character, a kind (1 handler, 2 second table, 0 end) and
// the handler or the second table. Characters are compared upper-cased; the
// zero byte stands for the end of the line.
struct CommandEntry {
    char character;
    uint8_t kind;
    DebugHandler handler;
    const CommandEntry* second;
};

const CommandEntry breakpointCommands[] = {
    {'C', 1, CommandBreakpointClear, nullptr},
    {'D', 1, CommandBreakpointDisable, nullptr},
    {'E', 1, CommandBreakpointEnable, nullptr},
    {'L', 1, CommandBreakpointList, nullptr},
    {'P', 1, CommandBreakpointSet, nullptr},
    {0, 0, nullptr, nullptr},
};

const CommandEntry mainCommands[] = {
    {'B', 2, nullptr, breakpointCommands},
    {'D', 1, CommandDump, nullptr},
    {'E', 1, CommandEnter, nullptr},
    {'F', 1, CommandFill, nullptr},
    {'G', 1, CommandGo, nullptr},
    {'H', 1, CommandHelp, nullptr},
    {'L', 1, CommandList, nullptr},
    {'M', 1, CommandMove, nullptr},
    {'N', 1, CommandSymbols, nullptr},
    {'O', 1, CommandSkip, nullptr},
    {'P', 1, CommandProceed, nullptr},
    {'Q', 1, CommandQuit, nullptr},
    {'R', 1, CommandRegister, nullptr},
    {'S', 1, CommandSearch, nullptr},
    {'T', 1, CommandTrace, nullptr},
    {'Z', 1, CommandSourceLine, nullptr},
    {'?', 1, CommandHelp, nullptr},
    {0, 1, CommandEmpty, nullptr},
    {0, 0, nullptr, nullptr},
};

const CommandEntry* LookupCommand(const CommandEntry* table, char character) {
    for (; table->kind != 0; ++table)
        if (table->character == character) return table;
    return nullptr;
}

const char helpText[] =
    "Register setzen:\r\n"
    "RF [=] [Sx][Zx][Ax][Px][Cx]\r\n"
    "Rreg8  [=] yy    mit reg8  = Name des  8-Bit Registers\r\n"
    "Rreg16 [=] yyyy  mit reg16 = Name des 16-Bit Registers\n\r\n"
    "Register       : R\r\n"
    "Hex-Dump       : D [Start [L Anzahl | Ende]]\r\n"
    "List           : L [Start [L Anzahl | Ende]]\r\n"
    "Byte \x84ndern    : E Start [String]\r\n"
    "Inhalt schieben: M Start [L Anzahl | Ende] Ziel\r\n"
    "Speicher f\x81llen: F Start [L Anzahl | Ende] String\r\n"
    "String suchen  : S Start [L Anzahl | Ende] String\r\n"
    "Op \x81" "berspringen: O\t\t\tIP erh\x94hen     : O Anzahl\r\n"
    "BP setzen      : BP [Adresse]\r\n"
    "BP l\x94schen     : BC Nummer\t\tBP aktivieren  : BE Nummer\r\n"
    "BP deaktivieren: BD Nummer\t\tBPs listen     : BL\r\n"
    "Trace          : T [Anzahl]\r\n"
    "Proceed        : P [Anzahl]\r\n"
    "Quit           : Q\r\n"
    "Go             : G\r\n\n"
    "alle Zahlen in Hex\n\r\n";

// Shown after the help text while symbols or a listing are loaded.
const char symbolHelpText[] =
    "Symbole laden  : N Datei [Offset]\r\n"
    "Quelltextzeile : Z [Adresse]\r\n"
    "Adressen auch als Marke, Marke+Offset oder .Marke\r\n";

// CPM_MNEMONICS=INTEL: minnow lists in Intel mnemonics.
bool IntelMnemonicsWanted() {
    const char* value = nullptr;
    if (DosScanEnv("CPM_MNEMONICS", &value) != NO_ERROR || value == nullptr) return false;
    const char* p = SkipSet(value, SeparatorSet);
    const char intel[] = "INTEL";
    for (const char* c = intel; *c; ++c, ++p)
        if (ToUpper(*p) != *c) return false;
    return InSet(*p, SeparatorSet);
}

InsertMode InsertModeFor(StepMode mode) {
    switch (mode) {
    case StepMode::Trace: return InsertMode::Trace;
    case StepMode::Proceed: return InsertMode::Proceed;
    case StepMode::None: break;
    }
    return InsertMode::Go;
}

}  // namespace

DebugResult CommandEmpty(const char*) { return kDebugDone; }

DebugResult CommandHelp(const char* rest) {
    if (ExpectEnd(rest) != kDebugDone) return kDebugSyntaxError;
    PrintText(helpText);
    if (DebugInfoLoaded()) PrintText(symbolHelpText);
    return kDebugDone;
}

DebugResult CommandQuit(const char* rest) {
    if (ExpectEnd(rest) != kDebugDone) return kDebugSyntaxError;
    return kDebugQuit;
}

namespace {

// The command in the command line buffer.
DebugResult ExecuteCommandLine() {
    const char* p = SkipSet(debugger.commandLine, BlankSet);
    const CommandEntry* entry = LookupCommand(mainCommands, ToUpper(*p));
    if (!entry) return kDebugSyntaxError;
    if (*p) ++p;
    p = SkipSet(p, BlankSet);
    if (entry->kind == 2) {
        if (*p == 0) return kDebugSyntaxError;  // the second table has no end-of-line entry
        entry = LookupCommand(entry->second, ToUpper(*p));
        if (!entry) return kDebugSyntaxError;
        p = SkipSet(p + 1, BlankSet);
    }
    return entry->handler(p);
}

// ------------------------------------------------- the prompt's front end ---

void PromptShowStop(const StopReport& report) {
    if (!report.expected) PrintText("\r\nProgrammunterbrechung!\r\nKurzanleitung mit 'H'\r\n");
    if (report.quitKey)
        PrintText("\r\nMit Strg+\\ angehalten: G setzt das Programm fort, Q beendet es\r\nKurzanleitung mit 'H'\r\n");
    ShowRegisters();
}

DebugResult PromptNextCommand() {
    ShowPrompt("DEB-PROMPT", "->");
    DebugResult result = DebugCommand();
    PrintDebugMessage(result);
    return result;
}

void PromptPrint(const char* text) { UTLPRTSTR(text); }
void PromptPrintLine(const char* text) { UTLPRTLN(text); }

const DebuggerFrontEnd promptFrontEnd = {nullptr, PromptShowStop, PromptNextCommand, ReadLine, PromptPrint,
                                         PromptPrintLine};
const DebuggerFrontEnd* frontEnd = &promptFrontEnd;

}  // namespace

const DebuggerFrontEnd& FrontEnd() { return *frontEnd; }

void SetDebuggerFrontEnd(const DebuggerFrontEnd* replacement) {
    frontEnd = replacement ? replacement : &promptFrontEnd;
}

DebugResult DebugCommand() {
    frontEnd->readLine(debugger.commandLine, 255);
    return ExecuteCommandLine();
}

DebugResult RunDebugCommandLine(const char* line) {
    size_t length = 0;
    while (line[length] && length < sizeof debugger.commandLine - 1) ++length;
    for (size_t i = 0; i < length; ++i) debugger.commandLine[i] = line[i];
    debugger.commandLine[length] = 0;
    DebugResult result = ExecuteCommandLine();
    PrintDebugMessage(result);
    return result;
}

void EnterDebugger() {
    // A stop the front end asked for to change its breakpoints: the program
    // goes on as it ran.
    if (frontEnd->takeOwnStop && lastStopWasInterrupt && !lastStopWasQuitKey && !(runControl.load() & kBreakSeen) &&
        !debugger.singleStep) {
        RemoveBreakpoints();
        if (frontEnd->takeOwnStop()) {
            lastStopWasInterrupt = false;
            InsertBreakpoints(debugger.insertMode);
            ResumeProcessor();
        }
    }
    // G has stepped off a breakpoint and runs on.
    if (ContinueGoAfterStepOff()) ResumeProcessor();
    // A stop at a breakpoint, a step's temporary stop, or a stop requested by
    // Ctrl-C with DEBUG ON is expected; anything else interrupted the program.
    StopReport report{};
    report.expected = IsBreakpointAddress(cpuRegisters.PC) || lastStopWasInterrupt;
    report.interrupted = lastStopWasInterrupt;
    report.quitKey = lastStopWasQuitKey;
    for (unsigned i = 0; i < kFirstUserEntry; ++i)
        if ((breakpointTable[i].flags & kBreakpointDefinedFlag) && breakpointTable[i].address == cpuRegisters.PC)
            report.atTemporary = true;
    report.userBreakpoint = FindUserBreakpoint(cpuRegisters.PC);
    if (report.userBreakpoint >= 0 &&
        !(breakpointTable[kFirstUserEntry + report.userBreakpoint].flags & kBreakpointEnabled))
        report.userBreakpoint = -1;
    report.frontEndBreakpoint = FindFrontEndBreakpoint(cpuRegisters.PC);
    // Ctrl-C and Ctrl-\ end a T or P with a count as well. A single step
    // ends as a requested stop does: without a Ctrl-C or Ctrl-\ seen it is
    // the step's own.
    bool stepDone = debugger.singleStep && !(runControl.load() & kBreakSeen) && !report.quitKey;
    if (lastStopWasInterrupt && !stepDone) debugger.stepCount = 0;
    debugger.singleStep = false;
    lastStopWasInterrupt = false;
    lastStopWasQuitKey = false;
    debugger.resumed = false;
    debugger.dumpAddress = 0;
    debugger.listAddress = cpuRegisters.PC;
    debugger.intelMnemonics = IntelMnemonicsWanted();
    // The HALT bytes go and the debugger becomes the abort target before
    // anything is written: a Ctrl-C during the output below (every write is
    // a point where an abort is carried out) then lands at the debugger's
    // prompt with the program's own bytes in memory, not at the command
    // prompt with the program's files still open and HALTs left behind.
    RemoveBreakpoints();
    abortTarget = LoopTarget::DebuggerLoop;
    frontEnd->showStop(report);
    DebuggerLoop();
}

void DebuggerLoop() {
    for (;;) {
        runControl.fetch_and(uint8_t(~kBreakSeen));
        ClearTemporaries();
        // Back here without a stop: the program ended or was aborted while it
        // ran, so a T or P with a count has nothing left to step.
        if (debugger.resumed) {
            debugger.resumed = false;
            ResetStepCount();
        }

        DebugResult result;
        if (debugger.stepCount != 0) {
            result = NextStep();
        } else {
            debugger.stepMode = StepMode::None;
            result = frontEnd->nextCommand();
        }

        // Q: the user ended the program, as by Ctrl-C (status 130 in a
        // scripted run).
        if (result == kDebugQuit) {
            NoteInterrupted();
            EndProgram();
            TransferControl(LoopTarget::CommandLoop);
        }
        if (result == kDebugResume) {
            debugger.insertMode = debugger.stepMode == StepMode::None ? StartGo() : InsertModeFor(debugger.stepMode);
            InsertBreakpoints(debugger.insertMode);
            debugger.resumed = true;
            if (debugger.singleStep) StepProcessor();
            ResumeProcessor();
        }
    }
}
