// The debugger's own state, command handlers and argument readers, shared by
// the files of this folder and its tests.
#pragma once

#include <cstdint>

#include "debugger/debugger.h"

// The result of every debugger command.
enum DebugResult : uint8_t {
    kDebugDone = 0,
    kDebugSyntaxError = 1,          // "Syntax - Fehler"
    kDebugBadNumber = 2,            // "zu große oder falsche Zahl"
    kDebugTooManyBreakpoints = 3,   // "zu viele Breakpoints definiert"
    kDebugBreakpointDefined = 4,    // "Breakpoint bereits definiert"
    kDebugBreakpointNotFound = 5,   // "Breakpoint nicht gefunden"
    kDebugQuit = 6,
    kDebugResume = 7,
};

enum class StepMode : uint8_t { None, Trace, Proceed };

struct DebuggerState {
    char commandLine[256];    // last command line, template of the next one
    uint16_t dumpAddress;     // default start of D
    uint16_t listAddress;     // default start of L
    uint16_t stepCount;       // steps of T or P still to do
    StepMode stepMode;
    bool resumed;             // the program was resumed and has not stopped yet
    bool singleStep;          // the step runs one iteration of a block instruction
    bool steppingOff;         // G runs the instruction at a user breakpoint as a step first
    bool goStopWanted;        // G's stop address, kept while it steps off
    uint16_t goStopAddress;
    bool intelMnemonics;      // minnow lists in Intel mnemonics (CPM_MNEMONICS=INTEL)
    InsertMode insertMode;    // how the breakpoints went in at the last resume
    char lineBuffer[256];     // output lines and byte lists
};
extern DebuggerState debugger;

// --------------------------------------------------------- breakpoint table ---

constexpr uint8_t kBreakpointEnabled = 0x01;
constexpr uint8_t kBreakpointDefinedFlag = 0x02;
constexpr unsigned kBreakpointEntries = 12;
constexpr unsigned kFirstUserEntry = 2;  // entries 2-11 are user breakpoints 0-9
constexpr unsigned kUserBreakpoints = 10;
// Behind them the front end's breakpoints (the debug adapter's), which
// count as enabled user breakpoints without a number; unused at the prompt.
constexpr unsigned kFirstFrontEndEntry = kBreakpointEntries;
constexpr unsigned kAllBreakpointEntries = kBreakpointEntries + kFrontEndBreakpoints;
constexpr uint8_t kHaltOpcode = 0x76;

struct BreakpointEntry {
    uint16_t address;
    uint8_t savedByte;  // valid while inserted
    uint8_t flags;      // bit 1 defined, bit 0 enabled
    bool inserted;
};
extern BreakpointEntry breakpointTable[kAllBreakpointEntries];

// G from an address that holds an enabled user breakpoint: plants the
// temporaries of one trace step instead (steppingOff), keeping G's stop
// address. Returns the insert mode for the resume.
InsertMode StartGo();
// At a stop: when it ends G's step off a breakpoint and nothing else stops
// there, inserts G's breakpoints and returns true (the caller resumes).
bool ContinueGoAfterStepOff();

// Defines and enables a temporary entry (0 or 1) without inserting it.
void SetTemporary(unsigned entry, uint16_t address);
// Whether any defined entry (temporary, user or front end's) has this address.
bool IsBreakpointAddress(uint16_t address);
// Whether an enabled user or front end's breakpoint has this address.
bool IsEnabledBreakpoint(uint16_t address);
// The number (0-9) of the defined user breakpoint at address, or -1.
int FindUserBreakpoint(uint16_t address);

// ------------------------------------------------------------- arguments ---

struct RangeFlags {
    bool noStart;          // the line ended where the range was expected
    bool noLengthOrEnd;    // neither L count nor end address given
};

// "Start [L Anzahl | Ende]": start and count hold the caller's defaults;
// start is stored as soon as it is read. Returns 0, 1 or 2.
DebugResult ReadRange(const char** position, uint16_t* start, uint16_t* count, RangeFlags* flags);
// Numbers and quoted strings into buffer (256 bytes). Returns false on a
// syntax fault; *length receives the byte count.
bool ReadByteList(const char** position, uint8_t* buffer, unsigned* length);
// Skips separators: 0 at the end of the line, else 1.
DebugResult ExpectEnd(const char* position);
void PrintDebugMessage(uint8_t number);

// ------------------------------------------------------------- commands ---

using DebugHandler = DebugResult (*)(const char* rest);

// The front end in use (the prompt unless another was set).
const DebuggerFrontEnd& FrontEnd();

DebugResult DebugCommand();
DebugResult CommandHelp(const char* rest);
DebugResult CommandQuit(const char* rest);
DebugResult CommandEmpty(const char* rest);

void ShowRegisters();
DebugResult SetRegister(const char* rest);
DebugResult CommandRegister(const char* rest);

DebugResult CommandDump(const char* rest);
DebugResult CommandEnter(const char* rest);
DebugResult CommandFill(const char* rest);
DebugResult CommandSearch(const char* rest);
DebugResult CommandMove(const char* rest);
DebugResult CommandList(const char* rest);

DebugResult NextStep();
DebugResult CommandGo(const char* rest);
DebugResult CommandTrace(const char* rest);
DebugResult CommandProceed(const char* rest);
DebugResult CommandSkip(const char* rest);
DebugResult CommandBreakpointSet(const char* rest);
DebugResult CommandBreakpointClear(const char* rest);
DebugResult CommandBreakpointDisable(const char* rest);
DebugResult CommandBreakpointEnable(const char* rest);
DebugResult CommandBreakpointList(const char* rest);

// ------------------------------------------------- labels and source lines ---

// Room for "NAME+hhhh:" and its end.
constexpr unsigned kMaxLabelLine = 40;
// The first label of address, or nullptr (valid until the next load).
const char* LabelAt(uint16_t address);
// The label lines ("NAME:") the listing shows before address.
void PrintLabelLines(uint16_t address);
// Whether the word at position is a label (label, label+hex, .label).
bool NamesLabel(const char* position);
// A label, label+hex or .label only (no number).
bool ReadRegisterLabel(const char** position, uint16_t* value);
// Whether symbols or a listing are loaded.
bool DebugInfoLoaded();
DebugResult CommandSymbols(const char* rest);
DebugResult CommandSourceLine(const char* rest);

// Prints text with UTLPRTSTR / UTLPRTLN.
void PrintText(const char* text);
void PrintLine(const char* text);
