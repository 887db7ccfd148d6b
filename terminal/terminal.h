// The terminal: what a CP/M program's screen output becomes on the host
// terminal, and how the terminal is given back when the program ends.
//
//   program bytes -> strings filter -> ADM-3A / VT52 translation -> text -> the terminal's bytes
//                                      (ANSI: bytes go on as they are)
//
// The host layer reaches it from HostSetProgramTerminal,
// HostWriteProgramOutput and HostEndProgramScreen, and writes the bytes it
// returns; only RestoreScreenAsync writes by itself (from a signal handler).
//
//   std::string out;
//   terminal::StartProgram(TerminalType::Vt52, isatty(1), &out);
//   terminal::WriteProgramOutput(bytes, count, &out);   // any number of calls
//   terminal::EndProgram(&out);                         // the terminal given back
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace terminal {

// Program text for the terminal: writes the terminal's form of length code
// page bytes to out (at most three bytes each) and returns its length.
using TextEncoder = size_t (*)(const char* text, size_t length, char* out);

// How text reaches the terminal: through the encoder (UTF-8), or, with
// none, as it is; then bytes 80h-9Fh are 8-bit controls to a terminal that
// takes them, and the filter treats them as such. Taken at start.
void SetTextEncoder(TextEncoder encoder);
// Whether OSC, DCS, APC, PM and SOS strings of programs reach the terminal
// (CPM_TERMINAL_STRINGS=PASS); dropped by default. Taken at start.
void SetStringsPass(bool pass);

// The system's own texts for the screen carry what files and batch jobs
// hold (TYPE, ECHO, a job's lines as they run, a prompt a job set): their
// strings are dropped as a program's are, by a filter of their own (not
// with CPM_TERMINAL_STRINGS=PASS). Appends the code page bytes that go on
// to out; a string ends with the call (its rest shows as text, without its
// introducer), an ESC cut at the end waits for the next call.
void FilterSystemText(const char* text, size_t length, std::string* out);
// Before the keyboard is read: an ESC held and a string left open by the
// texts so far are dropped, so that nothing of them hides what follows.
void EndSystemText();

// At a program start, after the previous program's screen is ended. A
// translated type without terminfo for TERM falls back to ANSI. atTerminal:
// the output is a terminal, so the ANSI modes a program may set are given
// back at its end.
void StartProgram(TerminalType type, bool atTerminal, std::string* out);
// A program's screen output; the terminal's bytes are appended to out.
void WriteProgramOutput(const uint8_t* bytes, size_t count, std::string* out);
// The end of the program's screen (its end, the debugger's entry, every way
// out): an unfinished sequence as it came, then what gives the terminal
// back. Appends to out.
void EndProgram(std::string* out);
// From a signal handler: writes to fd the bytes, kept ready, that EndProgram
// would give back (async-signal-safe; once).
void RestoreScreenAsync(int fd);

// The host terminal's lines; 0 (the default): asked from standard output.
void SetScreenRows(int rows);

}  // namespace terminal
