// The host terminal's capabilities from terminfo, for whatever TERM names.
// Kept apart because <term.h> defines a macro for every capability name.
#include <unistd.h>

#include <string>

#include <curses.h>
#include <term.h>

#include "terminal/terminal_internal.h"

namespace terminal {
namespace {

std::string* collected = nullptr;

int Collect(int c) {
    collected->push_back(char(c));
    return c;
}

// tputs expands padding; its output is gathered, not written.
std::string Expanded(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    collected = &out;
    tputs(text, 1, Collect);
    collected = nullptr;
    return out;
}

bool Usable(const char* text) { return text != nullptr && text != reinterpret_cast<char*>(-1); }

}  // namespace

bool LoadTerminfo() {
    static int loaded = -1;
    if (loaded < 0) {
        int error = 0;
        loaded = setupterm(nullptr, STDOUT_FILENO, &error) == OK ? 1 : 0;
    }
    return loaded == 1;
}

std::string TerminfoString(const char* name) {
    if (!LoadTerminfo()) return {};
    const char* text = tigetstr(name);
    return Usable(text) ? Expanded(text) : std::string();
}

std::string TerminfoString(const char* name, int first, int second) {
    if (!LoadTerminfo()) return {};
    const char* text = tigetstr(name);
    if (!Usable(text)) return {};
    return Expanded(tiparm(text, first, second));
}

int TerminfoNumber(const char* name) {
    if (!LoadTerminfo()) return -1;
    return tigetnum(name);
}

}  // namespace terminal
