// The command processor: the command loop between programs, parsing,
// built-in commands, batch jobs, settings, prompt and dates.
#pragma once

#include <cstdint>

// Start options (from /C and /K).
constexpr uint8_t kExitWhenIdle = 0x01;
constexpr uint8_t kCommandPending = 0x02;
extern uint8_t startOptions;

// The typed line (capacity 255); also receives the command of /C and /K.
extern char commandLine[256];

// The command processor's drive (1 = A:) and the logical-drive map taken at
// start-up.
extern uint16_t ccpDrive;
extern uint32_t ccpDriveMap;
// The command processor's user area (USER; image drives), 0 at start.
extern uint8_t ccpUser;

// At start, one line for each CPM_DRIVE_x that names no existing folder.
void ReportMissingDriveFolders();

// The command loop's entry; never returns.
[[noreturn]] void ReenterCommandLoop();
// The command loop entered by EndRunAfterLastProgram, its first steps done:
// the next line (of CP/M's $$$.SUB). Never returns.
[[noreturn]] void TakeCommandLines();
// At a program's end: when the run ends with it (/C, marlin PROG; no
// command, job or Ctrl-C pending), the command loop's last steps run here
// and the emulator ends, without unwinding the program's frames; when a
// $$$.SUB it wrote waits, control passes to TakeCommandLines. Otherwise it
// returns.
void EndRunAfterLastProgram();

// Closes the command processor's two interruptible file handles if open and
// marks them closed (the Ctrl-C abort and the end of every built-in command).
void CloseInterruptibleHandles();

// Writes the setting's text (or defaultText when the setting is undefined)
// with its $-sequences expanded: the command loop uses CCP-PROMPT / "($P)",
// the debugger DEB-PROMPT / "->".
void ShowPrompt(const char* name, const char* defaultText);

// Replaces the colour codes of both status lines by 07 (reverse video); once,
// at start-up, on a display without colour.
void UseMonochromeStatusLines();
// Empties both status lines ($I and $J write nothing): output that is not a
// screen gets no escape sequences for them.
void DropStatusLines();

// The version text of $V and the start-up banner: two lines without a final
// line end.
extern const char versionText[];
