// State and helpers shared by the files of the terminal subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/terminal.h"

namespace terminal {

constexpr uint8_t kEscape = 0x1B;

// ------------------------------------------------------------- terminfo ---

// False when TERM names no terminal that terminfo knows.
bool LoadTerminfo();
// A capability's string with padding expanded (and parameters filled in);
// empty when the terminal lacks it.
std::string TerminfoString(const char* name);
std::string TerminfoString(const char* name, int first, int second);
int TerminfoNumber(const char* name);  // -1 when absent

// --------------------------------------------------------------- output ---

// Bytes for the terminal made by the subsystem (capabilities, resets).
void Emit(const std::string& bytes);
// A program byte that reaches the terminal as the program wrote it: its
// effect on the terminal's modes is noted, text goes through the encoder.
void PassProgramByte(uint8_t byte);

// -------------------------------------------------------- strings filter ---

// OSC, DCS, APC, PM and SOS strings dropped whole: from ESC ] (P, X, ^, _)
// or, with eightBit, from 9Dh (90h, 98h, 9Eh, 9Fh), up to BEL or ST, or to
// CAN, SUB or an ESC that starts another sequence, or after kStringBound
// bytes when none of them comes. A string cut across calls stays dropped.
constexpr size_t kStringBound = 1024;

class StringFilter {
public:
    // isCode: a byte after ESC that ends a code of the program's terminal
    // (ADM-3A's ESC * ( ), whose bytes would otherwise be intermediates).
    void Reset(bool eightBit, bool (*isCode)(uint8_t) = nullptr);
    // One program byte; forward receives each byte that goes on.
    void Take(uint8_t byte, void (*forward)(uint8_t));
    // The end of the output: an ESC held back and a string are dropped.
    void End();
    // A string still open is over (what it would have held shows as text);
    // an ESC held back still waits for its sequence.
    void EndString();

private:
    enum class State : uint8_t { Ground, Escape, String, StringEscape };
    void Open();
    State state_ = State::Ground;
    bool eightBit_ = false;
    bool (*isCode_)(uint8_t) = nullptr;
    size_t length_ = 0;
    uint8_t intermediates_[4];  // after the ESC held (more are dropped)
    size_t held_ = 0;
};

// ---------------------------------------------------------- translation ---

// ADM-3A and VT52 codes as the host terminal's own (translation.cpp).
void StartTranslation(TerminalType type);
// Whether ESC and byte are a code of the terminal being translated.
bool IsTranslatedCode(uint8_t byte);
void TranslateByte(uint8_t byte);
// An unfinished sequence goes on as it came, a lone ESC excepted (the
// next program's first byte would complete it).
void EndTranslation();

// --------------------------------------------------------- screen state ---

// What a program changed that its end must give back. The translator keeps
// the first part; the second is noted from the program's own sequences.
enum class AlternateScreen : uint8_t { Off, Plain, SavingCursor };

struct ScreenState {
    // The translated codes (terminfo).
    bool regionSet = false;         // scrolling confined to the CP/M screen's 24 lines
    uint8_t attributes = 0;         // kReverse ... as the terminal has them now
    uint8_t savedAttributes = 0;    // as the last cursor save kept them
    bool attributesUsed = false;    // an attribute was set or a saved cursor restored
    bool cursorHidden = false;
    bool cursorRestored = false;    // some terminals restore the cursor's visibility too
    // The program's own escape sequences (ANSI, or passed on untranslated).
    bool escapeWritten = false;
    AlternateScreen alternateScreen = AlternateScreen::Off;
    bool atTerminal = false;        // the ANSI modes are given back only there
};

// Attributes a program has switched on (all off together by sgr0).
constexpr uint8_t kReverse = 0x01, kDim = 0x02, kBlink = 0x04, kUnderline = 0x08;

ScreenState& Screen();
// The state changed: the bytes kept ready for the signal path follow it.
void ScreenChanged();
// Notes a program byte that reaches the terminal as written (eightBit: 9Bh
// is CSI there).
void ObserveProgramByte(uint8_t byte, bool eightBit);
// The bytes that give the terminal back, for the state as it is.
std::string RestoreSequence();
// Forgets the program's state (its end).
void ClearScreenState();
// Lines of the host terminal (SetScreenRows, the terminal's size, terminfo).
int TerminalRows();

}  // namespace terminal
