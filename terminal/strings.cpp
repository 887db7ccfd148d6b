// OSC, DCS, APC, PM and SOS strings in a program's output are dropped.
//
// No terminal of the CP/M era had them; on today's terminals they set the
// window title, the clipboard (OSC 52), colours, fonts, or talk to the
// terminal's own extensions. A program's string is dropped whole, its
// introducer first: without it the terminal sees no string at all, so
// wherever the dropping ends, what follows is plain output.
//
// A string ends, as on the terminal, at BEL, at ST (ESC \, and 9Ch where
// 8-bit controls reach the terminal), at CAN or SUB (taken with it), or at
// an ESC that starts another sequence (which goes on, and may start another
// string). One that never ends is taken as ended after kStringBound bytes.
#include "terminal/terminal_internal.h"

namespace terminal {
namespace {

constexpr uint8_t kBell = 0x07, kCancel = 0x18, kSubstitute = 0x1A;
constexpr uint8_t kStringTerminator8 = 0x9C;

// The byte after ESC that opens a string: OSC ], DCS P, SOS X, PM ^, APC _.
bool OpensString(uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// The same as 8-bit controls: OSC 9Dh, DCS 90h, SOS 98h, PM 9Eh, APC 9Fh.
bool OpensString8(uint8_t byte) { return byte == 0x9D || byte == 0x90 || byte == 0x98 || byte == 0x9E || byte == 0x9F; }

bool IsControl8(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

}  // namespace

void StringFilter::Reset(bool eightBit) {
    state_ = State::Ground;
    eightBit_ = eightBit;
    length_ = 0;
}

void StringFilter::Open() {
    state_ = State::String;
    length_ = 0;
}

void StringFilter::Take(uint8_t byte, void (*forward)(uint8_t)) {
    switch (state_) {
    case State::Ground:
        if (byte == kEscape) state_ = State::Escape;
        else if (eightBit_ && OpensString8(byte)) Open();
        else forward(byte);
        return;
    case State::Escape:
        if (OpensString(byte)) {
            Open();
            return;
        }
        forward(kEscape);
        if (byte == kEscape) return;  // the second ESC starts anew
        state_ = State::Ground;
        forward(byte);
        return;
    case State::String:
        if (byte == kBell || byte == kCancel || byte == kSubstitute) {
            state_ = State::Ground;
        } else if (byte == kEscape) {
            state_ = State::StringEscape;
        } else if (eightBit_ && IsControl8(byte)) {
            // Any 8-bit control ends the string on the terminal.
            state_ = State::Ground;
            if (byte != kStringTerminator8) Take(byte, forward);
        } else if (++length_ >= kStringBound) {
            state_ = State::Ground;
        }
        return;
    case State::StringEscape:
        if (byte == '\\') {
            state_ = State::Ground;
            return;
        }
        state_ = State::Escape;
        Take(byte, forward);
        return;
    }
}

void StringFilter::End(void (*forward)(uint8_t)) {
    if (state_ == State::Escape) forward(kEscape);
    state_ = State::Ground;
    length_ = 0;
}

}  // namespace terminal
