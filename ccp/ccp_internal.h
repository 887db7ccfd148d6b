// Services shared inside the command processor: word tables, path arguments,
// page-zero preparation, the built-in command result convention, the yes/no
// question, the interruptible file handles, the loop's flags and the common
// tail of a program start.
#pragma once

#include <cstdint>

#include "ccp/ccp.h"
#include "host/host.h"

// -------------------------------------------------------------- word tables ---

// One entry of a word table: an upper-case word and its value. A table ends
// with an entry whose word is empty ("").
struct WordTableEntry {
    const char* word;
    uint16_t value;
};
using WordTable = const WordTableEntry*;

// Looks the word at position (ended by a member of endSet or the zero byte)
// up in table, comparing upper-cased. Returns true and the entry's value on a
// match; an empty word matches nothing. The position is not moved.
bool LookupWord(const char* position, WordTable table, const char* endSet, uint16_t* value);

// The choice lists of the settings (also ECHO's): OFF = 0, ON = 1; and
// 7_BIT = 7Fh, 8_BIT = FFh.
extern const WordTableEntry offOnChoices[];
extern const WordTableEntry asciiSizeChoices[];

// ----------------------------------------------------------- path arguments ---

struct PathArgument {
    char dirText[80];   // drive prefix, leading backslash, existing directories
    uint16_t dirEnd;    // where a file name appended to dirText starts
    char nameText[13];  // last component when not an existing directory
};
// The first (source) and second (target) argument of a command.
extern PathArgument sourceArgument;
extern PathArgument targetArgument;

// 0 when position is at the end of the line, else 1003.
APIRET RequireEndOfLine(const char* position);
// *drive = 0 (no prefix) or 1..26; error 15 for a bad or absent drive.
APIRET CheckDrivePrefix(const char* position, uint16_t* drive);
// Fills argument from the word at *position; on success moves *position
// past the word and its separators. Errors 3 and 15.
APIRET ParsePathArgument(const char** position, PathArgument* argument);
// 1003 when nameText is empty and dirText is empty or a bare drive prefix.
APIRET RequireArgument(const PathArgument* argument);
// An empty name part becomes "*.*" (with a backslash appended after a
// directory name).
void DefaultToAllFiles(PathArgument* argument);
// sourceArgument's directory part followed by name, built at its dirEnd;
// *fullPath = sourceArgument.dirText. Error 3 for a name over 12 characters.
APIRET BuildFullPath(const char* name, const char** fullPath);
// targetArgument's directory part followed by the name its pattern derives
// from foundName; *fullPath = targetArgument.dirText. Errors 206 and 208.
APIRET DeriveTargetName(const char* foundName, const char** fullPath);

// ---------------------------------------------------------- page zero / FCB ---

// Writes the 8 name characters, extraBlanks blanks and the 3 type characters
// of the word at position to destination. Returns the position of the
// character that ended the word.
const char* FormatFcbName(const char* position, unsigned extraBlanks, char* destination);
// The default FCB at fcbAddress (005Ch or 006Ch) in memoryImage from the word
// at position, as CP/M's command processor fills it: the name and the type
// end at a separator or at one of = : ; < > (the type also at a second ".").
// Returns the position of the character that ended the name.
const char* BuildDefaultFcb(const char* position, uint16_t fcbAddress);
// The command tail at 0080h from position, the first argument: a blank,
// then the arguments upper-cased, at most 127 characters with the blank,
// followed by a zero byte when it fits below 0100h. No arguments: length 0.
void BuildCommandTail(const char* position);

// ------------------------------------------------ built-in command results ---

enum class CommandOutcome : uint8_t {
    Nothing,        // success with nothing to say
    FailureNumber,  // host message `number`
    FailureText,    // `text` without a line end
    SuccessCount,   // `count` in decimal, then `text` and a line end
};
struct CommandResult {
    CommandOutcome outcome;
    uint16_t number;
    uint32_t count;
    const char* text;
};
inline CommandResult CommandDone() { return {CommandOutcome::Nothing, 0, 0, nullptr}; }
inline CommandResult CommandFailed(uint16_t number) {
    return {CommandOutcome::FailureNumber, number, 0, nullptr};
}
inline CommandResult CommandFailedText(const char* text) {
    return {CommandOutcome::FailureText, 0, 0, text};
}
inline CommandResult CommandCounted(uint32_t count, const char* text) {
    return {CommandOutcome::SuccessCount, 0, count, text};
}

// A built-in command: called with the position after the command word and
// its separators.
using BuiltinHandler = CommandResult (*)(const char* position);

// Shows a result as the command loop does.
void ShowCommandResult(const CommandResult& result);

// ---------------------------------------------------------------- questions ---

enum class Answer : uint8_t { Yes, No, Invalid };
// Reads a one-character answer; the yes and no letters come from host
// message 0. The caller writes the question first.
Answer AskYesNo();

// ------------------------------------------------- interruptible file handles ---

// Host files the command processor holds open during a command. 0 = closed.
// A Ctrl-C abort and the end of every built-in command close them
// (CloseInterruptibleHandles in ccp.h). Clear a slot when closing its file.
extern HFILE sourceHandle;
extern HFILE targetHandle;

// ---------------------------------------------------------- safe targets ---

// COPY and SAVE write into a temporary file beside the target (its handle
// in targetHandle, its path in temporaryTarget) and put it in the target's
// place only when the whole write and the close succeeded.
extern char temporaryTarget[96];
// Refuses a target that could not be written (read-only, a directory, held
// open), then creates the temporary file in the target's folder.
APIRET OpenTemporaryTarget(const char* targetPath);
// Closes the temporary file and renames it over the target (keeping the
// replaced file's permissions); on any failure the temporary file is
// removed and the target left as it was.
APIRET CommitTemporaryTarget(const char* targetPath);
// Closes and removes an uncompleted temporary file (also done by
// CloseInterruptibleHandles, so a Ctrl-C leaves none behind).
void DiscardTemporaryTarget();

// ---------------------------------------------------------- loop flags/state ---

constexpr uint8_t kNewlineBeforePrompt = 0x01;
constexpr uint8_t kEchoOff = 0x02;
constexpr uint8_t kEchoOffSaved = 0x04;
extern uint8_t ccpFlags;

// The position in commandLine after the command word and its separators.
extern const char* tailPosition;

// Set while a line of a batch job (a .SUB job or CP/M's $$$.SUB) runs: such
// a line may not change the settings of JobMayNotSet, so that a planted job
// reaches the host only through the interpreter and the files the user chose.
extern bool lineFromJob;

// ------------------------------------------------------------------ history ---

// Keeps a line typed at the prompt (the last 50, no empty line, none the
// same as the one before it).
void RememberCommandLine(const char* line);
// While one exists, Up and Down in the line editor recall those lines,
// starting below the newest. The command prompt holds one around its read;
// leaving by an interruption unwinds it too.
struct PromptRecall {
    PromptRecall();
    ~PromptRecall();
    PromptRecall(const PromptRecall&) = delete;
    PromptRecall& operator=(const PromptRecall&) = delete;
};

// ------------------------------------------------------------ program start ---

// Copies the system area to FE00h and writes the jumps at 0000h (warm boot)
// and 0005h (BDOS); done at every .COM start, and by RUN when no program
// has been started yet (systemAreaPrepared still false).
void PrepareSystemArea();
extern bool systemAreaPrepared;

// The common tail of starting a program (.COM start and RUN), with PC and SP
// already set in cpuRegisters: clear all breakpoints, apply ASCII_SIZE, DEBUG
// (a temporary stop at startAddress when ON) and BREAK, resume the processor.
[[noreturn]] void StartLoadedProgram(uint16_t startAddress);

// ------------------------------------------------------------------ settings ---

// Value of the choice named by the setting's first word, or 0.
uint16_t ReadChoiceSetting(const char* name, WordTable choices);
// At a program start: outputMask from ASCII_SIZE, debugSetting from DEBUG
// (with a temporary stop planted at startAddress when ON), breakSetting from
// BREAK.
void ApplyRunSettings(uint16_t startAddress);
// Whether a batch job's SET may not change the variable that the definition
// ("NAME=VALUE", the name in any case) names: COMSPEC, every CPM_ setting
// but CPM_TERMINAL, CPM_KEYS, CPM_CPU and CPM_MHZ (a new one is refused until
// it is added to them), and the host's variables that name paths or choose
// the programs, libraries, terminal or locale the host uses.
bool JobMayNotSet(const char* definition);
// ShowPrompt is declared in ccp.h (the debugger uses it too).
