// What a program changed on the terminal, and the bytes that give it back.
//
// Two sources of change are followed. The translated codes (ADM-3A, VT52)
// leave a scrolling region, attributes and a hidden cursor, all known to
// the translator and undone through terminfo. A program's own escape
// sequences (every sequence of an ANSI program, the unknown ones that the
// translation passes on) can leave anything the terminal offers: once the
// program has written one, its end sends the fixed ANSI reset below, at a
// terminal only (a file of output keeps exactly the program's bytes).
//
// The bytes are kept ready in static storage whenever the state changes,
// so that a signal handler can write them without allocating.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "terminal/terminal_internal.h"

namespace terminal {
namespace {

constexpr int kScreenRows = 24;

// After the alternate screen is left and the scrolling region and
// attributes of the translated codes are undone: the scrolling region
// whole with the cursor kept (DECSC, DECSTBM, DECRC; the region's reset
// moves the cursor home), the cursor shown, insert and newline mode off,
// the screen not reversed, cursor keys and keypad in normal mode, autowrap
// on, every mouse report, focus report, bracketed paste and left and right
// margins off, attributes off, G0 ASCII and shifted in. One mode per
// sequence: not every terminal takes a list.
constexpr char kAnsiReset[] =
    "\x1b" "7" "\x1b[r" "\x1b" "8"
    "\x1b[?25h"
    "\x1b[4l" "\x1b[20l" "\x1b[?5l"
    "\x1b[?1l" "\x1b>"
    "\x1b[?7h"
    "\x1b[?9l" "\x1b[?1000l" "\x1b[?1001l" "\x1b[?1002l" "\x1b[?1003l" "\x1b[?1004l" "\x1b[?1005l"
    "\x1b[?1006l" "\x1b[?1015l" "\x1b[?2004l" "\x1b[?69l"
    "\x1b[m"
    "\x1b(B" "\x0f";
// First a terminal that a program put into VT52 mode (DECANM) back to
// ANSI (ESC <, nothing to an ANSI terminal); then the alternate screen
// left: entered with DECSET 1049 it gives back the cursor it saved; 1047
// leaves it otherwise (and does nothing on the normal screen).
constexpr char kLeaveSavingScreen[] = "\x1b<\x1b[?1049l";
constexpr char kLeavePlainScreen[] = "\x1b<\x1b[?1047l";

ScreenState state;
int rowsOverride = 0;

char restoreBytes[512];
volatile sig_atomic_t restoreLength = 0;

// A CSI sequence of the program, read for the modes that change what the
// reset must write (the alternate screen).
struct SequenceReader {
    enum class State : uint8_t { Ground, Escape, Csi } state = State::Ground;
    bool privateMode = false;
    bool intermediate = false;
    unsigned parameters[16];
    size_t count = 0;
};

SequenceReader reader;

void StartCsi() {
    reader.state = SequenceReader::State::Csi;
    reader.privateMode = false;
    reader.intermediate = false;
    reader.count = 0;
    reader.parameters[0] = 0;
}

// DECSET / DECRST of the alternate screen (47, 1047, 1049).
void PrivateMode(bool set) {
    for (size_t i = 0; i <= reader.count && i < std::size(reader.parameters); ++i) {
        unsigned mode = reader.parameters[i];
        AlternateScreen before = state.alternateScreen;
        if (mode == 1049) state.alternateScreen = set ? AlternateScreen::SavingCursor : AlternateScreen::Off;
        else if (mode == 47 || mode == 1047) state.alternateScreen = set ? AlternateScreen::Plain : AlternateScreen::Off;
        if (state.alternateScreen != before) ScreenChanged();
    }
}

void ReadCsi(uint8_t byte) {
    if (byte >= '0' && byte <= '9') {
        unsigned& value = reader.parameters[reader.count];
        if (value < 100000) value = value * 10 + unsigned(byte - '0');
    } else if (byte == ';' || byte == ':') {
        if (reader.count + 1 < std::size(reader.parameters)) reader.parameters[++reader.count] = 0;
    } else if (byte >= 0x3C && byte <= 0x3F) {
        reader.privateMode = byte == '?';
    } else if (byte >= 0x20 && byte <= 0x2F) {
        reader.intermediate = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
        if (reader.privateMode && !reader.intermediate && (byte == 'h' || byte == 'l')) PrivateMode(byte == 'h');
        reader.state = SequenceReader::State::Ground;
    } else if (byte == 0x18 || byte == 0x1A) {
        reader.state = SequenceReader::State::Ground;
    }
}

void NoteEscape() {
    if (state.escapeWritten) return;
    state.escapeWritten = true;
    ScreenChanged();
}

}  // namespace

ScreenState& Screen() { return state; }

void SetScreenRows(int rows) { rowsOverride = rows; }

int TerminalRows() {
    if (rowsOverride > 0) return rowsOverride;
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return TerminfoNumber("lines");
}

void ObserveProgramByte(uint8_t byte, bool eightBit) {
    if (byte == kEscape) {
        NoteEscape();
        reader.state = SequenceReader::State::Escape;
        return;
    }
    if (eightBit && byte == 0x9B) {
        NoteEscape();
        StartCsi();
        return;
    }
    if (byte == 0x0E) NoteEscape();  // shift out: G1 may be the graphics set
    switch (reader.state) {
    case SequenceReader::State::Ground: return;
    case SequenceReader::State::Escape:
        if (byte == '[') StartCsi();
        else if (byte == 0x18 || byte == 0x1A || byte > 0x2F) reader.state = SequenceReader::State::Ground;
        return;  // other controls act and the sequence goes on
    case SequenceReader::State::Csi: ReadCsi(byte); return;
    }
}

// The bytes that undo what the program changed (sc csr rc: setting the
// region moves the cursor, which must stay where the program left it).
std::string RestoreSequence() {
    std::string bytes;
    bool ansi = state.escapeWritten && state.atTerminal;
    if (ansi) bytes += state.alternateScreen == AlternateScreen::SavingCursor ? kLeaveSavingScreen : kLeavePlainScreen;
    if (state.regionSet) {
        int rows = TerminalRows();
        std::string region = TerminfoString("csr", 0, (rows > 0 ? rows : kScreenRows) - 1);
        bytes += TerminfoString("sc") + region + TerminfoString("rc");
    }
    if (state.attributes || state.attributesUsed) bytes += TerminfoString("sgr0");
    if (state.cursorHidden || state.cursorRestored) bytes += TerminfoString("cnorm");
    if (ansi) bytes += kAnsiReset;
    return bytes;
}

void ScreenChanged() {
    std::string bytes = RestoreSequence();
    if (bytes.size() > sizeof restoreBytes) bytes.clear();  // never a sequence cut short
    restoreLength = 0;
    memcpy(restoreBytes, bytes.data(), bytes.size());
    restoreLength = sig_atomic_t(bytes.size());
}

void ClearScreenState() {
    bool atTerminal = state.atTerminal;
    state = ScreenState{};
    state.atTerminal = atTerminal;
    reader.state = SequenceReader::State::Ground;
    restoreLength = 0;
}

void RestoreScreenAsync(int fd) {
    sig_atomic_t length = restoreLength;
    restoreLength = 0;
    for (const char* at = restoreBytes; length > 0;) {
        ssize_t put = write(fd, at, size_t(length));
        if (put <= 0) break;
        at += put;
        length -= sig_atomic_t(put);
    }
}

}  // namespace terminal
