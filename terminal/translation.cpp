// Programs installed for an ADM-3A (and its family: ADM-31, Kaypro,
// TeleVideo 912/920) or a VT52 (and the Heath H19) write that terminal's
// control codes. With CPM_TERMINAL they are turned into the host terminal's
// own capabilities, found through terminfo for whatever TERM names.
//
// A state machine reads the bytes, so a sequence split across two system
// calls translates the same; a sequence it does not know is passed on as
// it came, byte for byte. Printable bytes keep the code page translation of
// every other screen output. Strings (OSC, DCS ...) are gone before this.
//
// The CP/M screen is 24 x 80. On a taller terminal the first cursor
// addressing, clear or home of a program confines scrolling to the top 24
// lines (a scrolling region), so a line feed on line 24 scrolls those lines
// only; the region is taken back at the program's end and on every way out
// (screen_state.cpp). A program that never addresses the screen keeps the
// whole terminal.
#include <string>

#include "terminal/terminal_internal.h"

namespace terminal {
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

struct Translator {
    TerminalType type = TerminalType::Ansi;
    // The unfinished sequence so far (ESC, its command, parameter bytes).
    uint8_t pending[4];
    size_t pendingLength = 0;
    Act pendingAct = Act::Clear;
};

Translator translator;

void EmitCapability(const char* name) { Emit(TerminfoString(name)); }

// Before the first absolute positioning on a terminal taller than the CP/M
// screen: scrolling confined to its 24 lines.
void EnterCpmScreen() {
    ScreenState& screen = Screen();
    if (screen.regionSet || TerminalRows() <= kScreenRows) return;
    std::string region = TerminfoString("csr", 0, kScreenRows - 1);
    if (region.empty()) return;
    Emit(region);
    screen.regionSet = true;
    ScreenChanged();
}

void EmitAttributes() {
    static const struct {
        uint8_t bit;
        const char* capability;
    } capabilities[] = {{kReverse, "rev"}, {kDim, "dim"}, {kBlink, "blink"}, {kUnderline, "smul"}};
    for (auto [bit, capability] : capabilities)
        if (Screen().attributes & bit) EmitCapability(capability);
}

void SetAttribute(uint8_t bit, bool on) {
    ScreenState& screen = Screen();
    screen.attributesUsed = true;
    if (on) {
        screen.attributes |= bit;
        EmitAttributes();
    } else {
        screen.attributes &= uint8_t(~bit);
        EmitCapability("sgr0");  // the terminal may have no single "off"
        EmitAttributes();
    }
    ScreenChanged();
}

void SetCursorShown(bool shown) {
    EmitCapability(shown ? "cnorm" : "civis");
    Screen().cursorHidden = !shown;
    ScreenChanged();
}

// The terminal's cursor save (sc, DECSC) keeps the attributes with the
// position and its restore brings them back: they are followed here, so
// that an attribute switched off in between is known to be on again. Some
// terminals keep the cursor's visibility too (a restore without a save
// may hide it): after a restore the end shows the cursor.
void SaveCursor() {
    EmitCapability("sc");
    Screen().savedAttributes = Screen().attributes;
}

void RestoreCursor() {
    EmitCapability("rc");
    ScreenState& screen = Screen();
    screen.attributes = screen.savedAttributes;
    screen.attributesUsed = true;
    screen.cursorRestored = true;
    ScreenChanged();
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
    case Act::SaveCursor: SaveCursor(); break;
    case Act::RestoreCursor: RestoreCursor(); break;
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

void PassPending() {
    for (size_t i = 0; i < translator.pendingLength; ++i) PassProgramByte(translator.pending[i]);
    translator.pendingLength = 0;
}

void Ground(uint8_t byte);

// The byte completes or continues the sequence in pending. An ESC is never
// taken as a parameter: the unfinished sequence goes on as it came and the
// ESC starts anew (as the strings filter, which sees ESC and the byte after
// it as a pair, expects).
void Continue(uint8_t byte) {
    if (byte == kEscape) {
        PassPending();
        Ground(byte);
        return;
    }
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
    PassProgramByte(byte);
}

}  // namespace

void StartTranslation(TerminalType type) {
    translator.type = type;
    translator.pendingLength = 0;
}

bool IsTranslatedCode(uint8_t byte) {
    Act act;
    if (translator.type == TerminalType::Adm3a) return Find(adm3aEscapes, byte, &act);
    if (translator.type == TerminalType::Vt52) return Find(vt52Escapes, byte, &act);
    return false;
}

void TranslateByte(uint8_t byte) {
    if (translator.pendingLength > 0) Continue(byte);
    else Ground(byte);
}

void EndTranslation() {
    if (translator.pendingLength == 1) translator.pendingLength = 0;
    PassPending();
}

}  // namespace terminal
