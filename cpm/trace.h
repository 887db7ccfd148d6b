// The system-call trace: with CPM_TRACE naming a host file, every BDOS and
// BIOS call of a program appends one line to that file. The setting is read
// at the program's first call after its start; EndTrace closes the file at
// the program's end.
#pragma once

#include <cstdint>

enum class TraceState : uint8_t { Unread, Off, On };
// Off: the dispatcher calls services directly (its only cost).
extern TraceState traceState;

// Runs service (trap number trapNumber) and writes its line: reads the
// setting first when it is still unread.
void TraceService(uint8_t trapNumber, void (*service)());

// The program has ended: the file is closed and the setting read again at
// the next program's first call.
void EndTrace();

// A traced call is running: its line is written when the call is left,
// also by a transfer of control.
bool TracedCallRunning();
