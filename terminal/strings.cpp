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
//
// The terminal must never be left waiting after a lone ESC when a string is
// dropped (ESC, then a dropped string, then "]" would open one): an ESC
// goes on only with the rest of its sequence, controls that the terminal
// would carry out in between go on before it, and an ESC still held at the
// end of the output is dropped. An ESC with intermediate bytes (20h-2Fh)
// before ] P X ^ _ is dropped like a string's introducer: some terminals
// (libvterm 0.1) open one there.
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

// A control that the terminal carries out in the middle of a sequence,
// which then goes on: C0 but ESC, CAN and SUB (which end it), and DEL
// (ignored).
bool ActsInsideSequence(uint8_t byte) {
    return (byte < 0x20 && byte != kEscape && byte != kCancel && byte != kSubstitute) || byte == 0x7F;
}

}  // namespace

void StringFilter::Reset(bool eightBit, bool (*isCode)(uint8_t)) {
    state_ = State::Ground;
    eightBit_ = eightBit;
    isCode_ = isCode;
    length_ = 0;
    held_ = 0;
}

void StringFilter::Open() {
    state_ = State::String;
    length_ = 0;
    held_ = 0;
}

void StringFilter::Take(uint8_t byte, void (*forward)(uint8_t)) {
    switch (state_) {
    case State::Ground:
        if (byte == kEscape) {
            state_ = State::Escape;
            held_ = 0;
        } else if (eightBit_ && OpensString8(byte)) {
            Open();
        } else {
            forward(byte);
        }
        return;
    case State::Escape:
        // An ESC goes on only together with the rest of its sequence: alone,
        // it would make a string of whatever follows a dropped one.
        if (byte == kEscape) {
            held_ = 0;  // the second ESC starts anew; the first means nothing
        } else if (ActsInsideSequence(byte)) {
            forward(byte);  // the terminal too acts on it and still waits after the ESC
        } else if (byte >= 0x80) {
            // No sequence goes on with it: an 8-bit control cancels the ESC,
            // some terminals take A0h-FFh as 20h-7Fh, others skip text and
            // still wait. The ESC is dropped.
            state_ = State::Ground;
            Take(byte, forward);
        } else if (held_ == 0 && isCode_ != nullptr && isCode_(byte)) {
            state_ = State::Ground;  // a code of the program's terminal, ESC and this byte
            forward(kEscape);
            forward(byte);
        } else if (byte >= 0x20 && byte <= 0x2F) {
            if (held_ < sizeof intermediates_) intermediates_[held_++] = byte;
        } else if (OpensString(byte)) {
            // With intermediates between, no string on a terminal that reads
            // them right; some take it as one all the same: dropped too.
            Open();
        } else {
            state_ = State::Ground;
            forward(kEscape);
            for (size_t i = 0; i < held_; ++i) forward(intermediates_[i]);
            forward(byte);
        }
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
        held_ = 0;
        Take(byte, forward);
        return;
    }
}

void StringFilter::EndString() {
    if (state_ == State::String || state_ == State::StringEscape) End();
}

void StringFilter::End() {
    state_ = State::Ground;
    length_ = 0;
    held_ = 0;
}

}  // namespace terminal
