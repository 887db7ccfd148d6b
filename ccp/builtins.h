// The built-in commands of the command loop. Each handler is called with the
// position after the command word and the separators that follow it, and
// returns a CommandResult (declared in ccp_internal.h) that the loop shows:
// a host message, a text, a count with a text, or nothing.
//
// Command table (word -> handler):
//   DIR          ListDirectory       TYPE         TypeFile
//   ERA, DEL     EraseFiles          REN          RenameFiles
//   COPY         CopyFiles           SAVE         SaveMemory
//   EXIT         ExitEmulator        CD, CHDIR    ChangeDirectory
//   MD, MKDIR    MakeDirectory       RD, RMDIR    RemoveDirectory
//   RUN          RunFile             CLS          ClearScreen
//   SET          SetVariable         ECHO         EchoCommand
//   SHELL        RunShell            USER         SelectUserArea
#pragma once

#include <cstdint>

#include "ccp/ccp_internal.h"
#include "host/host.h"

// ------------------------------------------------------------ file commands ---

CommandResult ListDirectory(const char* position);
CommandResult TypeFile(const char* position);
CommandResult EraseFiles(const char* position);
CommandResult RenameFiles(const char* position);
CommandResult CopyFiles(const char* position);
CommandResult SaveMemory(const char* position);

// Copies the rest of source to target through one buffer (up to 65535
// bytes). Text mode stops before the first Ctrl-Z (1Ah) and writes a line
// feed without a carriage return before it as CR LF. A read or write
// error shows its host message and ends the copy; returns that error (0
// otherwise).
APIRET CopyFileData(HFILE source, HFILE target, bool textMode);

// --------------------------------------------------------- control commands ---

[[noreturn]] CommandResult ExitEmulator(const char* position);
CommandResult ChangeDirectory(const char* position);
CommandResult MakeDirectory(const char* position);
CommandResult RemoveDirectory(const char* position);
// Does not return when the program starts.
CommandResult RunFile(const char* position);
CommandResult ClearScreen(const char* position);
CommandResult SetVariable(const char* position);
CommandResult EchoCommand(const char* position);
CommandResult RunShell(const char* position);
// USER n: the user area of image drives (user_area.cpp).
CommandResult SelectUserArea(const char* position);
