// Scripted and unattended runs: the exit status a script sees, the
// program return code of BDOS function 108, keys from standard input (/B),
// the end of that input, failed output; and the answers to --help and
// --version.
#pragma once

#include <cstdint>

// Exit statuses of a scripted run (/B, `marlin PROG`); otherwise the
// emulator ends with 1 after /C and EXIT, as designed. A later failure
// replaces an earlier one; a command that ran keeps what was there.
constexpr uint16_t kExitRan = 0;            // every command line ran
constexpr uint16_t kExitNotStarted = 2;     // a command could not start its program
constexpr uint16_t kExitEndOfInput = 3;     // the input ended while a program waited for a key
constexpr uint16_t kExitSystemFailure = 4;  // a built-in command (or the system) reported a failure
constexpr uint16_t kExitOutputFailed = 74;  // standard output could not be written
constexpr uint16_t kExitInterrupted = 130;  // Ctrl-C ended a program or command
// A program's return code FF00h-FFFEh (failure) ends the run with its low
// byte, or with 1 when that is 0.

// "marlin" or "minnow", for the texts about the emulator's own invocation.
extern const char* emulatorName;

// Makes this an unattended run: standard input and output may be pipes or
// files, the terminal is left as it is, the status lines stay empty. Keys
// come from standard input as CPM_INPUT asks: LINES (the default), KEYS
// or BYTES.
void StartUnattendedRun();
bool RunIsUnattended();
// Makes this a scripted run: the exit statuses above, the system's texts on
// standard error.
void StartScriptedRun();

// A failed write to standard output ends the run (kExitOutputFailed, or
// quietly by SIGPIPE when the reader went away), in every form.
void WatchStandardOutput();

// A command word that named no program that could be started (no such
// program, too big, unreadable, a name that cannot be parsed).
void NoteCommandFailed();
// A host message or failure text was shown (console/messages.cpp).
void NoteSystemFailure();
// Ctrl-C ended what ran.
void NoteInterrupted();

// BDOS function 108 (CP/M 3's program return code): DE = FFFFh reads the
// code into HL (A = L, B = H); any other DE sets it (HL = 0). It reads 0
// after every program start (ResetProgramReturnCode); when the program
// ends by itself (NoteProgramEnded) a code FF00h-FFFEh counts as its
// failure.
void ProgramReturnCode();
void ResetProgramReturnCode();
void NoteProgramEnded();

// The end of the emulator after /C or EXIT: status 1, or in a scripted
// run the run's status.
[[noreturn]] void EndEmulator();

// --help, -h, -? and /? print the usage text, --version the name, version and
// processor; both end the process with 0. Returns when argv asks for
// neither.
void AnswerInfoRequest(int argc, char** argv, bool isZ80);

// The line after message 1003 for arguments the emulator does not know.
void ShowHelpHint();
