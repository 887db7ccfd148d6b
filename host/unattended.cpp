// Unattended runs (start option /B and redirected `marlin PROG`): keys come
// from standard input, which may be a pipe or a file.
//
// Lines (the default): CR ends a line, and so do LF and CR LF. The input is
// handed to the keyboard one line at a time, and only when the system
// waits for a key: a program that looks at the console status while it
// computes (BASIC after every statement) sees no key, just as when a user
// types the next line only at the next prompt; it would otherwise take the
// line's first character as typed ahead. A program that waits for a key by
// polling the status in a circle that only a key can end (KbdWaitForInput)
// waits as well. A line longer than kLineBound is handed over in parts, so
// that what is held stays bounded.
//
// Keys and bytes: one byte is handed over at each wait, as if typed at that
// moment; with keys LF and CR LF arrive as CR, with bytes every byte as it
// is.
//
// Lines and keys take valid UTF-8 under a UTF-8 locale into code page 850,
// as typed text is; every other byte (also NUL, DEL and a byte that is not
// part of valid UTF-8) arrives as itself. The end of the input is final: a
// wait for a key after it goes to the handler the system registered.
//
// The bytes not yet handed over sit in one buffer between start and end;
// taking from the front moves start, and the rest is moved to the front
// only when at least as much was taken as is moved, so reading is linear.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/host_internal.h"

namespace host {
namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kLineBound = 64 * 1024;

bool unattended = false;
UnattendedInput form = UnattendedInput::Lines;
void (*endOfInputHandler)() = nullptr;

std::vector<uint8_t> buffer;  // 2 * (kLineBound + kChunk) once input is read
size_t start = 0, end = 0;
size_t scanned = 0;   // no CR in [start, scanned)
size_t released = 0;  // bytes from start that may be handed over now
bool inputEnded = false;
bool lastWasCr = false;
uint8_t partial[4];   // an incomplete UTF-8 sequence at the end of a read
size_t partialLength = 0;

void Put(uint8_t byte) { buffer[end++] = byte; }

// The length of a well-formed UTF-8 sequence at bytes (count available):
// its length, 0 when it is not one, or count + 1 when it could still become
// one with more bytes. *code receives the character.
size_t Utf8Length(const uint8_t* bytes, size_t count, uint32_t* code) {
    uint8_t lead = bytes[0];
    size_t length;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, *code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, *code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, *code = lead & 0x07;
    else return 0;
    for (size_t i = 1; i < length; ++i) {
        if (i >= count) return count + 1;
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        *code = (*code << 6) | (bytes[i] & 0x3F);
        // Overlong forms, surrogates and values past 10FFFFh are not UTF-8;
        // known from the first two bytes already.
        if (i == 1) {
            uint32_t shift = 6 * uint32_t(length - 2);
            uint32_t least = *code << shift, most = least | ((1u << shift) - 1);
            if (most < minimum || least > 0x10FFFF || (least >= 0xD800 && most <= 0xDFFF)) return 0;
        }
    }
    return length;
}

// Appends one byte as a line or key script gives it: LF and CR LF as CR.
void PutTyped(uint8_t byte) {
    bool afterCr = lastWasCr;
    lastWasCr = byte == '\r';
    if (byte == '\n') {
        if (afterCr) return;  // CR LF: the CR ended the line
        byte = '\r';
    }
    Put(byte);
}

// Appends bytes read; final: no more bytes follow (an incomplete sequence
// is taken as it is).
void TakeBytes(const uint8_t* bytes, size_t count, bool final) {
    if (form == UnattendedInput::Bytes) {
        if (count > 0) memcpy(&buffer[end], bytes, count);
        end += count;
        return;
    }
    // A sequence cut by the last read continues with these bytes.
    uint8_t joined[4 + kChunk];
    if (partialLength > 0) {
        memcpy(joined, partial, partialLength);
        if (count > 0) memcpy(joined + partialLength, bytes, count);
        bytes = joined;
        count += partialLength;
        partialLength = 0;
    }
    bool utf8 = LocaleIsUtf8();
    for (size_t i = 0; i < count;) {
        uint8_t byte = bytes[i];
        if (byte < 0x80 || !utf8) {
            PutTyped(byte);
            ++i;
            continue;
        }
        uint32_t code = 0;
        size_t length = Utf8Length(bytes + i, count - i, &code);
        if (length > count - i && !final) {
            partialLength = count - i;
            memcpy(partial, bytes + i, partialLength);
            return;
        }
        uint8_t character = length >= 2 && length <= count - i ? UnicodeToCp850(code) : 0;
        if (character >= 0x80) {
            PutTyped(character);
            i += length;
        } else {  // not UTF-8, or a character the code page lacks: the byte itself
            PutTyped(byte);
            ++i;
        }
    }
}

// Room for a read at the end; the bytes still held move to the front when
// at least as many were taken before them.
void MakeRoom() {
    if (buffer.size() - end >= kChunk + 4) return;
    size_t held = end - start;
    memmove(buffer.data(), buffer.data() + start, held);
    scanned = scanned > start ? scanned - start : 0;
    start = 0;
    end = held;
}

// Reads more of standard input; false at its end.
bool ReadMore() {
    if (!WaitInterruptibly(STDIN_FILENO, -1)) return false;
    if (buffer.empty()) buffer.resize(2 * (kLineBound + kChunk));
    MakeRoom();
    uint8_t chunk[kChunk];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            TakeBytes(chunk, size_t(got), false);
            return true;
        }
        if (got < 0 && errno == EINTR) return true;  // Ctrl-C: the next wait checks it
        if (got < 0 && errno == EAGAIN) return true;
        if (partialLength > 0) TakeBytes(nullptr, 0, true);
        return false;
    }
}

// How many bytes from start may be handed over now: a whole line, a part
// of a line that reached the bound, the rest at the end of the input, or
// one byte of a key script.
size_t Releasable() {
    if (released > 0 || start == end) return released;
    if (form != UnattendedInput::Lines) return released = 1;
    if (scanned < start) scanned = start;
    const void* cr = memchr(&buffer[scanned], '\r', end - scanned);
    if (cr != nullptr) {
        released = size_t(static_cast<const uint8_t*>(cr) - &buffer[start]) + 1;
    } else {
        scanned = end;
        if (inputEnded || end - start >= kLineBound) released = end - start;
    }
    return released;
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
        size_t count = Releasable();
        if (count > 0) {
            if (count > room) count = room;
            memcpy(out, &buffer[start], count);
            start += count;
            released -= count;
            if (start == end) start = end = scanned = 0;
            return count;
        }
        if (inputEnded) InputGone();
        if (!ReadMore()) inputEnded = true;
    }
}

}  // namespace host

// Nothing to do: a write to a reader that went away then fails with EPIPE,
// and the failure is handled where it is found. Unlike SIG_IGN, a handler
// is not inherited by the programs SHELL starts.
static void OnBrokenPipe(int) {}

void HostPrepareStandardHandles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    struct sigaction action {};
    struct sigaction previous;
    sigaction(SIGPIPE, nullptr, &previous);
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) return;
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

void HostSetUnattended(void (*endOfInput)(), UnattendedInput input) {
    host::unattended = true;
    host::endOfInputHandler = endOfInput;
    host::form = input;
}
