// The debugger: entry after a processor stop, its command loop, breakpoint
// table, steps and the Z80 disassembler.
//
// The debugger runs while the processor is stopped. A stop of the core
// arrives as a fresh call of EnterDebugger (from the trampoline); G, T and P
// insert the breakpoints and resume the processor, so control never comes
// back to the debugger's loop by a normal return. An end of program or an
// abort while the debugger is active arrives as a fresh call of DebuggerLoop.
#pragma once

#include <cstdint>

enum DebugResult : uint8_t;

// Entry after a processor stop (registers saved in cpuRegisters, running
// cleared). Removes breakpoints, becomes the abort target, shows the stop and
// runs DebuggerLoop. Never returns.
[[noreturn]] void EnterDebugger();
[[noreturn]] void DebuggerLoop();

// Sets the debugger's remaining step count to 0 (Ctrl-C abort).
void ResetStepCount();

// ------------------------------------------------------- breakpoint table ---

enum class InsertMode : uint8_t { Trace, Go, Proceed };
void InsertBreakpoints(InsertMode mode);
void RemoveBreakpoints();
void ClearBreakpoints();
void ClearTemporaries();
void PlantTemporary(unsigned entry, uint16_t address);

// The front end's own breakpoints (beside the ten numbered ones): they stop
// G and P like enabled user breakpoints and have no number. Set only while
// the program is stopped; returns how many of the addresses were taken
// (the table holds kFrontEndBreakpoints).
constexpr unsigned kFrontEndBreakpoints = 64;
unsigned SetFrontEndBreakpoints(const uint16_t* addresses, unsigned count);
// The index (in the last SetFrontEndBreakpoints) of the breakpoint at
// address, or -1.
int FindFrontEndBreakpoint(uint16_t address);

// --------------------------------------------------------------- front end ---

// Everything the debugger shows and reads passes its front end: by default
// the prompt at the terminal; a debug adapter session sets its own for the
// whole session. The functions run on the main line, like the debugger.
struct StopReport {
    bool expected;            // a breakpoint, a step's or a requested stop
    bool interrupted;         // Ctrl-C with DEBUG ON, or the Ctrl-\ key
    bool quitKey;             // the Ctrl-\ key (whatever DEBUG and BREAK say)
    bool atTemporary;         // a step's end, G's stop address, a program's start
    int userBreakpoint;       // the enabled user breakpoint (0-9) at PC, or -1
    int frontEndBreakpoint;   // the front end's breakpoint at PC, or -1
};

struct DebuggerFrontEnd {
    // At an interrupt stop that no Ctrl-C asked for, with no breakpoint in
    // memory: true when the front end itself asked for the stop (to change
    // its breakpoints while the program runs) and has done what it stopped
    // for; the program then goes on as it ran. nullptr: never.
    bool (*takeOwnStop)();
    // Shows a stop (the prompt: "Programmunterbrechung!" when unexpected,
    // then the registers).
    void (*showStop)(const StopReport& report);
    // The next command's result, as the prompt's command line gives it: 7
    // lets the program run, 6 gives it up.
    DebugResult (*nextCommand)();
    // A line of input for a command (the byte editor of E).
    uint16_t (*readLine)(char* buffer, uint16_t capacity);
    // Output of the debugger, code page 850; printLine adds CR LF.
    void (*print)(const char* text);
    void (*printLine)(const char* text);
};
void SetDebuggerFrontEnd(const DebuggerFrontEnd* frontEnd);  // nullptr: the prompt

// Runs one command line as typed at the prompt (up to 255 characters);
// numbered faults are printed; returns its result.
DebugResult RunDebugCommandLine(const char* line);
// The register display (as R shows it) through the front end.
void ShowRegisters();

// ----------------------------------------------------------- disassembler ---

enum class TransferClass : uint8_t { None, Jump, Call, Return };
enum class TargetRegister : uint8_t { None, HL, IX, IY };

struct DecodedInstruction {
    const char* mnemonic;     // nullptr: not in the instruction table (one byte)
    char operands[2][12];     // printed operand texts, zero-terminated
    uint8_t operandCount;
    // Where an operand shows a 16-bit address or a jump target as four
    // digits (-1: it shows none), and that value: a label may stand there.
    int8_t addressAt[2] = {-1, -1};
    uint16_t addressValue[2];
    uint8_t length;
    uint16_t next;            // address + length
    TransferClass transfer;
    TargetRegister targetRegister;  // JP (HL), JP (IX), JP (IY)
    uint16_t target;          // the $ or % operand, or the RST vector
};

DecodedInstruction DecodeInstruction(uint16_t address);
// The same instruction in Intel 8080 mnemonics (MVI, LXI, DAD ...); what
// the 8080 does not have is not found (one byte), except the trap ED ED nn.
DecodedInstruction DecodeIntelInstruction(uint16_t address);
// Writes the listing line (zero-terminated; at most 50 bytes with the
// breakpoint note, longer where labels stand for addresses: the buffer must
// hold 128 bytes) and returns the instruction's length. Intel mnemonics
// when minnow's listing is switched to them (CPM_MNEMONICS=INTEL).
uint8_t FormatInstruction(uint16_t address, char* line);
// The line's instruction text alone (mnemonic and operands, labels for
// addresses), for the debug adapter's disassembly.
uint8_t FormatInstructionText(uint16_t address, char* text);

// ------------------------------------------------ symbols and source lines ---

// At a program's start: the symbol file and listing beside the program file
// (system path), read and announced through the debugger's output.
void DebuggerProgramLoaded(const char* programPath);
// Reads an address: a hexadecimal number as ever, or (with symbols loaded)
// a label, label+hex, or .label for a label that looks like a number.
bool ReadAddressArgument(const char** position, uint16_t* value);
// "START" or "START+03" for the nearest label at or below address; false
// when no label is near.
bool FormatLabelOffset(uint16_t address, char* out);
