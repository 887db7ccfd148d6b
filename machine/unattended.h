// Unattended runs (start option /B), the exit status a script sees, and the
// answers to --help and --version.
#pragma once

#include <cstdint>

// Exit statuses of an unattended run (without /B the emulator ends with 1
// after /C and EXIT, as designed).
constexpr uint16_t kExitRan = 0;         // every command line ran
constexpr uint16_t kExitNotStarted = 2;  // a command could not start its program
constexpr uint16_t kExitEndOfInput = 3;  // the input ended while a program waited for a key

// "marlin" or "minnow", for the texts about the emulator's own invocation.
extern const char* emulatorName;

// Makes this an unattended run: standard input and output may be pipes or
// files, the terminal is left as it is, the status lines stay empty.
void StartUnattendedRun();
bool RunIsUnattended();

// A command word that named no program that could be started (no such
// program, too big, unreadable, a name that cannot be parsed): the run's
// status becomes kExitNotStarted.
void NoteCommandFailed();

// The end of the emulator after /C or EXIT: status 1, or in an unattended
// run kExitRan or kExitNotStarted.
[[noreturn]] void EndEmulator();

// --help, -h, -? and /? print the usage text, --version the name, version and
// processor; both end the process with 0. Returns when argv asks for
// neither.
void AnswerInfoRequest(int argc, char** argv, bool isZ80);

// The line after message 1003 for arguments the emulator does not know.
void ShowHelpHint();
