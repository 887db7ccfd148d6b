// The keyboard: bytes from the terminal turned into the host's key records
// (escape sequences into extended keys, Backspace's DEL into 08h, UTF-8
// into code page 850; an unattended run's bytes as they come), a look without waiting that costs no system call
// while nothing was typed, and the line editor of KbdStringIn.
//
// A SIGIO handler (O_ASYNC on the terminal) raises a flag when input
// arrives; KbdPeek reads the terminal only after that flag was raised.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"

namespace host {
namespace {

constexpr int kEscapeWaitMilliseconds = 50;

struct KeyboardState {
    uint8_t raw[512];
    size_t rawStart = 0, rawEnd = 0;
    KeyData keys[64];
    size_t keyStart = 0, keyEnd = 0;
    bool asyncInput = false;  // SIGIO announces input
    bool ready = false;
};

KeyboardState keyboard;
volatile sig_atomic_t inputSignalled = 1;

void OnInputSignal(int) { inputSignalled = 1; }

size_t RawCount() { return keyboard.rawEnd - keyboard.rawStart; }

void CompactRaw() {
    if (keyboard.rawStart == 0) return;
    memmove(keyboard.raw, keyboard.raw + keyboard.rawStart, RawCount());
    keyboard.rawEnd -= keyboard.rawStart;
    keyboard.rawStart = 0;
}

bool KeysWaiting() { return keyboard.keyStart != keyboard.keyEnd; }

constexpr size_t kKeyCapacity = sizeof keyboard.keys / sizeof keyboard.keys[0];

// Room for one more key (the queue moved to its start when needed). The
// decoder stops while there is none and leaves the bytes for later.
bool KeyRoom() {
    if (keyboard.keyEnd < kKeyCapacity) return true;
    if (keyboard.keyStart == 0) return false;
    memmove(keyboard.keys, keyboard.keys + keyboard.keyStart, (keyboard.keyEnd - keyboard.keyStart) * sizeof(KeyData));
    keyboard.keyEnd -= keyboard.keyStart;
    keyboard.keyStart = 0;
    return true;
}

void PushKey(uint8_t charCode, uint8_t scanCode) {
    if (!KeyRoom()) return;
    keyboard.keys[keyboard.keyEnd++] = KeyData{charCode, scanCode, KBD_FINAL_CHAR};
}

// Hang-up: the terminal is gone, the emulator ends.
[[noreturn]] void TerminalGone() { DosExit(0xFFFF); }

// Reads what the terminal has, at most waiting timeout milliseconds (-1:
// until something arrives). Returns false when nothing came. The end of
// the input ends the emulator when it was waited for; a look without
// waiting just finds nothing.
bool ReadTerminal(int timeout) {
    CompactRaw();
    size_t room = sizeof keyboard.raw - keyboard.rawEnd;
    if (room == 0) return false;
    if (InputIsUnattended()) {
        size_t given = ReadUnattendedInput(keyboard.raw + keyboard.rawEnd, room, timeout < 0);
        keyboard.rawEnd += given;
        return given > 0;
    }
    if (!WaitInterruptibly(STDIN_FILENO, timeout)) {
        if (timeout < 0) TerminalGone();  // no terminal to wait for
        return false;
    }
    for (;;) {
        ssize_t got = read(STDIN_FILENO, keyboard.raw + keyboard.rawEnd, room);
        if (got > 0) {
            keyboard.rawEnd += size_t(got);
            // A full buffer may have left bytes behind that no new signal
            // will announce: the next look reads again.
            if (size_t(got) == room) inputSignalled = 1;
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (timeout >= 0) return false;
        TerminalGone();
    }
}

struct Sequence {
    const char* text;
    uint8_t charCode, scanCode;
};

// Final byte of an ESC [ ... or ESC O sequence.
bool KeyOfFinal(char final, uint8_t* charCode, uint8_t* scanCode) {
    static const Sequence finals[] = {
        {"A", 0xE0, 0x48}, {"B", 0xE0, 0x50}, {"C", 0xE0, 0x4D}, {"D", 0xE0, 0x4B}, {"H", 0xE0, 0x47},
        {"F", 0xE0, 0x4F}, {"P", 0x00, 0x3B}, {"Q", 0x00, 0x3C}, {"R", 0x00, 0x3D}, {"S", 0x00, 0x3E},
    };
    for (const Sequence& sequence : finals) {
        if (sequence.text[0] == final) {
            *charCode = sequence.charCode;
            *scanCode = sequence.scanCode;
            return true;
        }
    }
    return false;
}

// ESC [ n ~ by its number n.
bool KeyOfNumber(unsigned number, uint8_t* charCode, uint8_t* scanCode) {
    static const struct {
        unsigned number;
        uint8_t charCode, scanCode;
    } numbers[] = {
        {1, 0xE0, 0x47},  {2, 0xE0, 0x52},  {3, 0xE0, 0x53},  {4, 0xE0, 0x4F},  {5, 0xE0, 0x49},
        {6, 0xE0, 0x51},  {7, 0xE0, 0x47},  {8, 0xE0, 0x4F},  {11, 0x00, 0x3B}, {12, 0x00, 0x3C},
        {13, 0x00, 0x3D}, {14, 0x00, 0x3E}, {15, 0x00, 0x3F}, {17, 0x00, 0x40}, {18, 0x00, 0x41},
        {19, 0x00, 0x42}, {20, 0x00, 0x43}, {21, 0x00, 0x44}, {23, 0x00, 0x85}, {24, 0x00, 0x86},
    };
    for (const auto& entry : numbers) {
        if (entry.number == number) {
            *charCode = entry.charCode;
            *scanCode = entry.scanCode;
            return true;
        }
    }
    return false;
}

enum class Parse { Done, Incomplete };

// An escape sequence at the start of the raw bytes: consumes it and pushes
// its key (or nothing for a sequence without a key); Incomplete when more
// bytes may still come.
Parse ParseEscape(bool timedOut) {
    const uint8_t* at = keyboard.raw + keyboard.rawStart;
    size_t count = RawCount();
    auto loneEscape = [&] {
        keyboard.rawStart += 1;
        PushKey(0x1B, 0x01);
        return Parse::Done;
    };
    if (count == 1) return timedOut ? loneEscape() : Parse::Incomplete;
    uint8_t charCode = 0, scanCode = 0;
    if (at[1] == 'O') {
        if (count < 3) return timedOut ? loneEscape() : Parse::Incomplete;
        keyboard.rawStart += 3;
        if (KeyOfFinal(char(at[2]), &charCode, &scanCode)) PushKey(charCode, scanCode);
        return Parse::Done;
    }
    if (at[1] != '[') return loneEscape();  // Alt with a key: Escape, then the key
    if (count >= 3 && at[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
        if (count < 4) return timedOut ? loneEscape() : Parse::Incomplete;
        keyboard.rawStart += 4;
        if (at[3] >= 'A' && at[3] <= 'E') PushKey(0x00, uint8_t(0x3B + at[3] - 'A'));
        return Parse::Done;
    }
    unsigned first = 0;
    bool inFirst = true;
    for (size_t i = 2; i < count && i < 32; ++i) {
        uint8_t c = at[i];
        if (c >= '0' && c <= '9') {
            if (inFirst) first = first * 10 + (c - '0');
            continue;
        }
        if (c == ';') {
            inFirst = false;
            continue;
        }
        if (c < 0x40 || c > 0x7E) continue;  // other parameter bytes
        keyboard.rawStart += i + 1;
        bool known = c == '~' ? KeyOfNumber(first, &charCode, &scanCode) : KeyOfFinal(char(c), &charCode, &scanCode);
        if (known) PushKey(charCode, scanCode);
        return Parse::Done;
    }
    if (count >= 32) {  // not a sequence we know: dropped
        keyboard.rawStart += 2;
        return Parse::Done;
    }
    return timedOut ? loneEscape() : Parse::Incomplete;
}

// A UTF-8 character at the start of the raw bytes, as code page 850; a
// character the code page lacks is dropped.
Parse ParseUtf8(bool timedOut) {
    const uint8_t* at = keyboard.raw + keyboard.rawStart;
    size_t count = RawCount();
    uint8_t lead = at[0];
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1) {  // a stray continuation byte
        keyboard.rawStart += 1;
        return Parse::Done;
    }
    if (count < length) {
        if (!timedOut) return Parse::Incomplete;
        keyboard.rawStart += 1;
        return Parse::Done;
    }
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) {
            keyboard.rawStart += i;
            return Parse::Done;
        }
        code = (code << 6) | (at[i] & 0x3F);
    }
    keyboard.rawStart += length;
    uint8_t byte = UnicodeToCp850(code);
    if (byte >= 0x80) PushKey(byte, 0);
    return Parse::Done;
}

// Turns raw bytes into keys; an incomplete sequence at the end waits up to
// the escape delay for the rest when waiting is allowed. An unattended
// run's input comes decoded already: each byte is a key of its own.
void Decode(bool mayWait) {
    if (InputIsUnattended()) {
        while (RawCount() > 0 && KeyRoom()) {
            keyboard.keys[keyboard.keyEnd++] =
                KeyData{keyboard.raw[keyboard.rawStart++], 0, KBD_FINAL_CHAR | KBD_PLAIN_BYTE};
        }
        return;
    }
    while (RawCount() > 0 && KeyRoom()) {
        uint8_t byte = keyboard.raw[keyboard.rawStart];
        Parse result = Parse::Done;
        if (byte == 0x1B) result = ParseEscape(false);
        else if (byte >= 0x80 && LocaleIsUtf8()) result = ParseUtf8(false);
        else {
            keyboard.rawStart += 1;
            if (byte == 0x7F) PushKey(0x08, 0x0E);  // the Backspace key
            else PushKey(byte, 0);
        }
        if (result == Parse::Incomplete) {
            bool more = mayWait && ReadTerminal(kEscapeWaitMilliseconds);
            if (!more) {
                if (byte == 0x1B) ParseEscape(true);
                else ParseUtf8(true);
            }
        }
    }
}

void Prepare() {
    if (keyboard.ready) return;
    InitialiseKeyboard();
}

// Reads what is there without waiting; true when bytes came.
bool ReadAvailable() {
    if (keyboard.asyncInput) inputSignalled = 0;
    return ReadTerminal(0);
}

// Makes a key available; with wait, waits for one.
void Fill(bool wait) {
    Prepare();
    if (KeysWaiting()) return;
    Decode(true);
    if (KeysWaiting()) return;
    if (!wait) {
        if (!keyboard.asyncInput || inputSignalled) {
            if (ReadAvailable()) Decode(true);
        }
        return;
    }
    FlushScreen();
    while (!KeysWaiting()) {
        if (keyboard.asyncInput) inputSignalled = 0;
        ReadTerminal(-1);
        Decode(true);
    }
}

KeyData TakeKey() { return keyboard.keys[keyboard.keyStart++]; }

// ------------------------------------------------------------ line editor ---

void Echo(const char* text, size_t length) { WriteScreen(text, length); }

KbdLineRecall lineRecall = nullptr;

struct LineEditor {
    uint16_t limit;  // characters that may be entered: capacity - 1
    std::string templateText;
    size_t templateAt = 0;
    std::string line;

    // Control characters are shown as ^X, taking two columns.
    static size_t Width(char c) { return uint8_t(c) < 0x20 ? 2 : 1; }

    void Insert(char c) {
        if (line.size() >= limit) {
            Echo("\a", 1);
            return;
        }
        line += c;
        if (uint8_t(c) < 0x20) {
            char shown[2] = {'^', char(c + '@')};
            Echo(shown, 2);
        } else {
            Echo(&c, 1);
        }
        ++templateAt;
    }

    void RubOut() {
        if (line.empty()) return;
        for (size_t i = Width(line.back()); i > 0; --i) Echo("\b \b", 3);
        line.pop_back();
        if (templateAt > 0) --templateAt;
    }

    void Replace(const char* text) {
        while (!line.empty()) RubOut();
        templateAt = 0;
        for (; *text != '\0' && line.size() < limit; ++text) Insert(*text);
    }

    void CopyTemplate(size_t characters) {
        while (characters-- > 0 && templateAt < templateText.size()) {
            if (line.size() >= limit) {
                Echo("\a", 1);
                return;
            }
            Insert(templateText[templateAt]);
        }
    }
};

}  // namespace

void InitialiseKeyboard() {
    keyboard.rawStart = keyboard.rawEnd = 0;
    keyboard.keyStart = keyboard.keyEnd = 0;
    keyboard.ready = true;
    inputSignalled = 1;
    if (keyboard.asyncInput || !isatty(STDIN_FILENO)) return;
    struct sigaction action {};
    action.sa_handler = OnInputSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGIO, &action, nullptr) != 0) return;
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || fcntl(STDIN_FILENO, F_SETOWN, getpid()) != 0 ||
        fcntl(STDIN_FILENO, F_SETFL, flags | O_ASYNC) != 0)
        return;
    keyboard.asyncInput = true;
    atexit([] { SetAsyncInput(false); });
}

// The terminal's file description is shared with the shell that started
// us and with child programs: O_ASYNC is taken off around them and at exit.
void SetAsyncInput(bool on) {
    if (!keyboard.asyncInput) return;
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0) return;
    if (on) fcntl(STDIN_FILENO, F_SETOWN, getpid());
    fcntl(STDIN_FILENO, F_SETFL, on ? flags | O_ASYNC : flags & ~O_ASYNC);
    if (on) inputSignalled = 1;
}

// Handle 0 as bytes: the first key is waited for, further keys already
// typed follow; an extended key gives its two bytes.
APIRET ReadKeyboardBytes(void* buffer, uint16_t count, uint16_t* bytesRead) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t done = 0;
    Fill(true);
    while (done < count && KeysWaiting()) {
        KeyData& next = keyboard.keys[keyboard.keyStart];
        bool extended = KbdIsExtendedKey(next);
        if (extended && done + 2 > count) break;
        out[done++] = next.charCode;
        if (extended) out[done++] = next.scanCode;
        ++keyboard.keyStart;
        if (!KeysWaiting()) Fill(false);
    }
    *bytesRead = done;
    return NO_ERROR;
}

}  // namespace host

using namespace host;

APIRET KbdCharIn(KeyData* key, uint16_t wait) {
    Fill(wait == IO_WAIT);
    if (!KeysWaiting()) {
        *key = KeyData{0, 0, 0};
        return NO_ERROR;
    }
    *key = TakeKey();
    return NO_ERROR;
}

APIRET KbdPeek(KeyData* key) {
    // Nothing read and nothing announced: a plain look at memory.
    if (KeysWaiting()) {
        *key = keyboard.keys[keyboard.keyStart];
        return NO_ERROR;
    }
    if (keyboard.asyncInput && !inputSignalled && RawCount() == 0) {
        key->status = 0;
        return NO_ERROR;
    }
    Fill(false);
    if (KeysWaiting()) *key = keyboard.keys[keyboard.keyStart];
    else key->status = 0;
    return NO_ERROR;
}

// Printable characters are echoed and appended; Backspace and Left delete
// to the left; Escape clears the line; F1 and Right copy one character of
// the template, F3 the rest, Del skips one; Up and Down recall earlier
// lines when a recall provider is set; Enter ends the line (CR echoed, no
// LF). At most capacity - 1 characters; more ring the bell.
APIRET KbdStringIn(char* buffer, StringInBuf* length, uint16_t) {
    if (length->capacity == 0) return ERROR_INVALID_PARAMETER;
    LineEditor editor{uint16_t(length->capacity - 1), {}, 0, {}};
    size_t templateLength = length->count < length->capacity ? length->count : length->capacity - 1u;
    editor.templateText.assign(buffer, templateLength);
    for (;;) {
        KeyData key;
        KbdCharIn(&key, IO_WAIT);
        if (KbdIsExtendedKey(key)) {
            switch (key.scanCode) {
            case 0x3B:  // F1
            case 0x4D:  // Right
                editor.CopyTemplate(1);
                break;
            case 0x3D:  // F3
                editor.CopyTemplate(editor.templateText.size());
                break;
            case 0x4B:  // Left
                editor.RubOut();
                break;
            case 0x53:  // Del: skip one character of the template
                if (editor.templateAt < editor.templateText.size()) ++editor.templateAt;
                break;
            case 0x48:  // Up, Down: an earlier line, when the caller keeps them
            case 0x50:
                if (lineRecall == nullptr) break;
                if (const char* text = lineRecall(key.scanCode == 0x48 ? -1 : 1)) editor.Replace(text);
                break;
            default:
                break;
            }
            continue;
        }
        switch (key.charCode) {
        case '\r': {
            Echo("\r", 1);
            memcpy(buffer, editor.line.data(), editor.line.size());
            buffer[editor.line.size()] = '\r';
            length->count = uint16_t(editor.line.size());
            FlushScreen();
            return NO_ERROR;
        }
        case 0x08:
            editor.RubOut();
            break;
        case 0x1B:
            while (!editor.line.empty()) editor.RubOut();
            editor.templateAt = 0;
            break;
        default:
            editor.Insert(char(key.charCode));
            break;
        }
    }
}

void KbdSetLineRecall(KbdLineRecall recall) { lineRecall = recall; }

void KbdWaitForInput(uint16_t milliseconds) {
    Prepare();
    if (KeysWaiting() || RawCount() > 0) return;
    FlushScreen();
    if (InputIsUnattended()) ReadTerminal(-1);  // the program can only wait: the next line
    else if (isatty(STDIN_FILENO)) WaitInterruptibly(STDIN_FILENO, milliseconds);
}

void KbdFlushPending() {
    keyboard.rawStart = keyboard.rawEnd = 0;
    keyboard.keyStart = keyboard.keyEnd = 0;
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

