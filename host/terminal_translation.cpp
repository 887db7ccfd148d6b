// Programs installed for an ADM-3A (and its family: ADM-31, Kaypro,
// TeleVideo 912/920) or a VT52 (and the Heath H19) write that terminal's
// control codes. With CPM_TERMINAL they are turned into the host terminal's
// own capabilities, found through terminfo for whatever TERM names.
//
// A state machine reads the bytes, so a sequence split across two system
// calls translates the same; a sequence it does not know is passed on as
// it came, byte for byte. Printable bytes keep the code page translation of
// every other screen output.
//
// The CP/M screen is 24 x 80. On a taller terminal the first cursor
// addressing, clear or home of a program confines scrolling to the top 24
// lines (a scrolling region), so a line feed on line 24 scrolls those lines
// only; the region is taken back at the program's end and on every way out.
// A program that never addresses the screen keeps the whole terminal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "host/host_internal.h"

namespace host {
namespace {

constexpr int kScreenRows = 24, kScreenColumns = 80;

// What a code does. The ones from CursorAddress on take more bytes first.
enum class Act : uint8_t {
    Clear, Home, Up, Down, Left, Right, ClearLine, ClearScreen, InsertLine, DeleteLine, ReverseIndex,
    ReverseOn, ReverseOff, DimOn, DimOff, SaveCursor, RestoreCursor, Bell,
    CursorAddress,  // two more bytes: row + 32, column + 32
    AttributeOn,    // one more byte (Kaypro ESC B n)
    AttributeOff,   // ESC C n
    ModeSet,        // one more byte (H19 ESC x n)
    ModeReset,      // ESC y n
};

struct Code {
    uint8_t byte;
    Act act;
};

// Control bytes translated outside a sequence; every other one passes.
const Code adm3aControls[] = {{0x1A, Act::Clear}, {0x1E, Act::Home}, {0x0B, Act::Up},
                              {0x0C, Act::Right}, {0x08, Act::Left}, {0x07, Act::Bell}};
const Code vt52Controls[] = {{0x07, Act::Bell}};

// The byte after ESC.
const Code adm3aEscapes[] = {
    {'=', Act::CursorAddress}, {'*', Act::Clear},      {':', Act::Clear},        {'T', Act::ClearLine},
    {'t', Act::ClearLine},     {'Y', Act::ClearScreen}, {'y', Act::ClearScreen}, {'R', Act::DeleteLine},
    {'E', Act::InsertLine},    {')', Act::DimOn},       {'(', Act::DimOff},      {'B', Act::AttributeOn},
    {'C', Act::AttributeOff},
};
const Code vt52Escapes[] = {
    {'A', Act::Up},          {'B', Act::Down},        {'C', Act::Right},       {'D', Act::Left},
    {'H', Act::Home},        {'I', Act::ReverseIndex}, {'J', Act::ClearScreen}, {'K', Act::ClearLine},
    {'Y', Act::CursorAddress}, {'E', Act::Clear},      {'L', Act::InsertLine},  {'M', Act::DeleteLine},
    {'p', Act::ReverseOn},   {'q', Act::ReverseOff},  {'j', Act::SaveCursor},  {'k', Act::RestoreCursor},
    {'x', Act::ModeSet},     {'y', Act::ModeReset},
};

template <size_t N>
bool Find(const Code (&table)[N], uint8_t byte, Act* act) {
    for (const Code& code : table) {
        if (code.byte == byte) {
            *act = code.act;
            return true;
        }
    }
    return false;
}

// Attributes a program has switched on (all off together by sgr0).
constexpr uint8_t kReverse = 0x01, kDim = 0x02, kBlink = 0x04, kUnderline = 0x08;

struct Translator {
    TerminalType type = TerminalType::Ansi;
    // The unfinished sequence so far (ESC, its command, parameter bytes).
    uint8_t pending[4];
    size_t pendingLength = 0;
    Act pendingAct = Act::Clear;
    uint8_t attributes = 0;
    bool cursorHidden = false;
    bool regionSet = false;
    std::string out;  // bytes for the terminal, gathered per call
};

Translator translator;

// What an async way out writes to give the screen back: kept ready in
// static storage whenever a program changed the terminal's state.
char restoreBytes[256];
volatile sig_atomic_t restoreLength = 0;

int TerminalRows() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return TerminfoNumber("lines");
}

// The bytes that undo what the program changed (sc csr rc: setting the
// region moves the cursor, which must stay where the program left it).
std::string RestoreSequence() {
    std::string bytes;
    if (translator.regionSet) {
        int rows = TerminalRows();
        std::string region = TerminfoString("csr", 0, (rows > 0 ? rows : kScreenRows) - 1);
        bytes += TerminfoString("sc") + region + TerminfoString("rc");
    }
    if (translator.attributes) bytes += TerminfoString("sgr0");
    if (translator.cursorHidden) bytes += TerminfoString("cnorm");
    return bytes;
}

void UpdateRestoreBytes() {
    std::string bytes = RestoreSequence();
    if (bytes.size() > sizeof restoreBytes) bytes.clear();
    restoreLength = 0;
    memcpy(restoreBytes, bytes.data(), bytes.size());
    restoreLength = sig_atomic_t(bytes.size());
}

void Emit(const std::string& bytes) { translator.out += bytes; }
void EmitCapability(const char* name) { Emit(TerminfoString(name)); }

// Before the first absolute positioning on a terminal taller than the CP/M
// screen: scrolling confined to its 24 lines.
void EnterCpmScreen() {
    if (translator.regionSet || TerminalRows() <= kScreenRows) return;
    std::string region = TerminfoString("csr", 0, kScreenRows - 1);
    if (region.empty()) return;
    Emit(region);
    translator.regionSet = true;
    UpdateRestoreBytes();
}

void EmitAttributes() {
    static const struct {
        uint8_t bit;
        const char* capability;
    } capabilities[] = {{kReverse, "rev"}, {kDim, "dim"}, {kBlink, "blink"}, {kUnderline, "smul"}};
    for (auto [bit, capability] : capabilities)
        if (translator.attributes & bit) EmitCapability(capability);
}

void SetAttribute(uint8_t bit, bool on) {
    if (on) {
        translator.attributes |= bit;
        EmitAttributes();
    } else {
        translator.attributes &= uint8_t(~bit);
        EmitCapability("sgr0");  // the terminal may have no single "off"
        EmitAttributes();
    }
    UpdateRestoreBytes();
}

void SetCursorShown(bool shown) {
    EmitCapability(shown ? "cnorm" : "civis");
    translator.cursorHidden = !shown;
    UpdateRestoreBytes();
}

// One step down or up without scrolling at the screen's edge, as on the
// terminals emulated (cud1 is often a line feed).
void EmitVertical(const char* parameterised, const char* single) {
    std::string step = TerminfoString(parameterised, 1, 0);
    Emit(step.empty() ? TerminfoString(single) : step);
}

void CursorTo(int row, int column) {
    if (row < 0) row = 0;
    if (row >= kScreenRows) row = kScreenRows - 1;
    if (column < 0) column = 0;
    if (column >= kScreenColumns) column = kScreenColumns - 1;
    EnterCpmScreen();
    Emit(TerminfoString("cup", row, column));
}

void Home() {
    EnterCpmScreen();
    std::string home = TerminfoString("home");
    Emit(home.empty() ? TerminfoString("cup", 0, 0) : home);
}

void Perform(Act act) {
    switch (act) {
    case Act::Clear:
        EnterCpmScreen();
        EmitCapability("clear");
        break;
    case Act::Home: Home(); break;
    case Act::Up: EmitVertical("cuu", "cuu1"); break;
    case Act::Down: EmitVertical("cud", "cud1"); break;
    case Act::Left: EmitCapability("cub1"); break;
    case Act::Right: EmitCapability("cuf1"); break;
    case Act::ClearLine: EmitCapability("el"); break;
    case Act::ClearScreen: EmitCapability("ed"); break;
    case Act::InsertLine: EmitCapability("il1"); break;
    case Act::DeleteLine: EmitCapability("dl1"); break;
    case Act::ReverseIndex: EmitCapability("ri"); break;
    case Act::ReverseOn: SetAttribute(kReverse, true); break;
    case Act::ReverseOff: SetAttribute(kReverse, false); break;
    case Act::DimOn: SetAttribute(kDim, true); break;
    case Act::DimOff: SetAttribute(kDim, false); break;
    case Act::SaveCursor: EmitCapability("sc"); break;
    case Act::RestoreCursor: EmitCapability("rc"); break;
    case Act::Bell: {
        std::string bell = TerminfoString("bel");
        Emit(bell.empty() ? std::string("\a") : bell);
        break;
    }
    default: break;
    }
}

// Kaypro ESC B n / ESC C n: 0 reverse, 1 half intensity, 2 blinking,
// 3 underline, 4 cursor shown (B) or hidden (C), 6 cursor saved (B) or
// restored (C); 5 and 7 (video mode, status line) change nothing here.
bool KayproAttribute(bool on, uint8_t n) {
    switch (n) {
    case '0': SetAttribute(kReverse, on); return true;
    case '1': SetAttribute(kDim, on); return true;
    case '2': SetAttribute(kBlink, on); return true;
    case '3': SetAttribute(kUnderline, on); return true;
    case '4': SetCursorShown(on); return true;
    case '5': return true;
    case '6': Perform(on ? Act::SaveCursor : Act::RestoreCursor); return true;
    case '7': return true;
    default: return false;
    }
}

// H19 ESC x n / ESC y n: mode 5 hides (x) or shows (y) the cursor; the other
// modes (status line, keypad, cursor shape ...) are taken and ignored.
bool H19Mode(bool set, uint8_t n) {
    if (n < '1' || n > '9') return false;
    if (n == '5') SetCursorShown(!set);
    return true;
}

// A program byte outside any sequence.
void PassByte(uint8_t byte) {
    char translated[3];
    translator.out.append(translated, TranslateText(reinterpret_cast<const char*>(&byte), 1, translated));
}

void PassPending() {
    for (size_t i = 0; i < translator.pendingLength; ++i) PassByte(translator.pending[i]);
    translator.pendingLength = 0;
}

void Ground(uint8_t byte);

// The byte completes or continues the sequence in pending.
void Continue(uint8_t byte) {
    translator.pending[translator.pendingLength++] = byte;
    if (translator.pendingLength == 2) {
        Act act;
        bool adm3a = translator.type == TerminalType::Adm3a;
        bool known = adm3a ? Find(adm3aEscapes, byte, &act) : Find(vt52Escapes, byte, &act);
        if (!known) {
            // Not ours: ESC and this byte as they came (a second ESC starts anew).
            translator.pendingLength = 1;
            PassPending();
            Ground(byte);
            return;
        }
        translator.pendingAct = act;
        if (act < Act::CursorAddress) {
            translator.pendingLength = 0;
            Perform(act);
        }
        return;
    }
    Act act = translator.pendingAct;
    if (act == Act::CursorAddress) {
        if (translator.pendingLength < 4) return;
        translator.pendingLength = 0;
        CursorTo(translator.pending[2] - 32, translator.pending[3] - 32);
        return;
    }
    bool done = act == Act::AttributeOn || act == Act::AttributeOff
                    ? KayproAttribute(act == Act::AttributeOn, byte)
                    : H19Mode(act == Act::ModeSet, byte);
    if (done) translator.pendingLength = 0;
    else PassPending();
}

void Ground(uint8_t byte) {
    if (byte == 0x1B) {
        translator.pending[0] = byte;
        translator.pendingLength = 1;
        return;
    }
    Act act;
    bool adm3a = translator.type == TerminalType::Adm3a;
    if (byte < 0x20 && (adm3a ? Find(adm3aControls, byte, &act) : Find(vt52Controls, byte, &act))) {
        Perform(act);
        return;
    }
    PassByte(byte);
}

}  // namespace

void RestoreProgramScreenAsync() {
    sig_atomic_t length = restoreLength;
    restoreLength = 0;
    for (const char* at = restoreBytes; length > 0;) {
        ssize_t put = write(STDOUT_FILENO, at, size_t(length));
        if (put <= 0) break;
        at += put;
        length -= sig_atomic_t(put);
    }
}

}  // namespace host

using namespace host;

void HostSetProgramTerminal(TerminalType type) {
    HostEndProgramScreen();
    translator.type = type != TerminalType::Ansi && LoadTerminfo() ? type : TerminalType::Ansi;
}

APIRET HostWriteProgramOutput(const void* bytes, uint16_t count) {
    if (translator.type == TerminalType::Ansi) {
        uint16_t written;
        return DosWrite(kStdOut, bytes, count, &written);
    }
    CheckInterrupt();
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    translator.out.clear();
    for (uint16_t i = 0; i < count; ++i) {
        if (translator.pendingLength > 0) Continue(at[i]);
        else Ground(at[i]);
    }
    WriteScreenAsIs(translator.out.data(), translator.out.size());
    return NO_ERROR;
}

void HostEndProgramScreen() {
    translator.out.clear();
    PassPending();
    translator.out += RestoreSequence();
    translator.attributes = 0;
    translator.cursorHidden = false;
    translator.regionSet = false;
    restoreLength = 0;
    if (!translator.out.empty()) WriteScreenAsIs(translator.out.data(), translator.out.size());
}
