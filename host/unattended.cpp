// Unattended runs (start option /B): keys come from standard input, which
// may be a pipe or a file. Line ends are taken as a script writes them: CR
// ends a line, and so do LF and CR LF.
//
// The input is handed to the keyboard one line at a time, and only when the
// system waits for a key: a program that looks at the console status while
// it computes (BASIC after every statement) sees no key, just as when a
// user types the next line only at the next prompt; it would otherwise
// take the line's first character as typed ahead. A program that waits
// for a key by polling the status in a circle that only a key can end
// (KbdWaitForInput) waits as well. The end of the input is final: a wait
// for a key after it goes to the handler the system registered.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/host_internal.h"

namespace host {
namespace {

bool unattended = false;
std::string pending;  // read from standard input, not yet handed over
bool inputEnded = false;
bool lastWasCr = false;
void (*endOfInputHandler)() = nullptr;

// Appends bytes read, with LF and CR LF turned into CR.
void TakeBytes(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char byte = bytes[i];
        bool afterCr = lastWasCr;
        lastWasCr = byte == '\r';
        if (byte == '\n') {
            if (afterCr) continue;  // CR LF: the CR ended the line
            byte = '\r';
        }
        pending += byte;
    }
}

// Reads more of standard input; false at its end.
bool ReadMore() {
    if (!WaitInterruptibly(STDIN_FILENO, -1)) return false;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            TakeBytes(chunk, size_t(got));
            return true;
        }
        if (got < 0 && errno == EINTR) return true;  // Ctrl-C: the next wait checks it
        if (got < 0 && errno == EAGAIN) return true;
        return false;
    }
}

[[noreturn]] void InputGone() {
    FlushScreen();
    if (endOfInputHandler != nullptr) endOfInputHandler();
    DosExit(0xFFFF);
}

}  // namespace

bool InputIsUnattended() { return unattended; }

size_t ReadUnattendedInput(uint8_t* out, size_t room, bool wait) {
    if (!wait) return 0;
    for (;;) {
        size_t lineEnd = pending.find('\r');
        if (lineEnd != std::string::npos || (inputEnded && !pending.empty())) {
            size_t count = lineEnd != std::string::npos ? lineEnd + 1 : pending.size();
            if (count > room) count = room;
            memcpy(out, pending.data(), count);
            pending.erase(0, count);
            return count;
        }
        if (inputEnded) InputGone();
        if (!ReadMore()) inputEnded = true;
    }
}

}  // namespace host

void HostSetUnattended(void (*endOfInput)()) {
    host::unattended = true;
    host::endOfInputHandler = endOfInput;
}
