// Runs an action with standard output sent to a temporary file and returns
// the bytes written (for tests of the text output services).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/host.h"

template <typename Action>
std::string CaptureStdout(Action action) {
    FILE* file = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(file), 1);
    action();
    HostLeaveConsoleMode();  // also writes out what the screen buffer holds
    dup2(saved, 1);
    close(saved);
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += char(c);
    std::fclose(file);
    return bytes;
}
