// The Debug Adapter Protocol server of marlin and minnow: how an editor
// (VS Code, Neovim's nvim-dap, Emacs' dape ...) debugs a CP/M program.
//
// Three ways in, chosen by the first argument:
//   --dap             the adapter the editor starts, speaking the protocol
//                     on standard input and output; it asks the editor to
//                     run the emulator in a terminal (runInTerminal) and
//                     passes the session on to it over a local socket.
//   --dap-connect P   (given by the adapter) the emulator in that terminal,
//                     connecting to the socket P.
//   --dap-port N      the emulator, started by the user in a terminal,
//                     waiting for the editor on 127.0.0.1:N.
#pragma once

// Looks at the emulator's arguments before anything else of the start-up.
// --dap runs the adapter and ends the process. --dap-connect and --dap-port
// connect, take the editor's launch request, set the working folder and the
// settings it names, start the session (the debugger's front end) and
// replace the arguments by "PROGRAM ARGUMENTS" (the form `marlin PROG
// args`); the start-up then goes on as ever. Any other arguments are left
// alone.
void StartDebugAdapter(int* argc, char*** argv);
