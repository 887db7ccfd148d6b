// Fuzz target: a program's screen output through the terminal subsystem,
// rendered by libvterm (an xterm-like terminal).
//
// The first byte of an input picks the program's codes (ANSI, ADM-3A or
// VT52), whether text reaches the terminal raw (then bytes 80h-9Fh are
// 8-bit controls to it), the terminal's height (24 or 30 lines) and how the
// program ends: its normal end, or a signal (the bytes kept ready for the
// signal handler). The rest is the program's output in pieces, a length
// byte and that many bytes each, so that sequences are cut at any point.
//
// After the end the terminal must be as a shell expects it: no attribute
// on, the cursor shown, the whole screen scrolling, the normal screen, no
// mouse reports, keypad and cursor keys normal, insert mode off, ASCII in
// G0; and no OSC or DCS string may have reached it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/terminal.h"
#include "tests/fuzz/input_reader.h"
#include "tests/support/rendered_terminal.h"

namespace {

// Code page bytes as U+0100 + byte: two bytes of UTF-8 each, all printable.
size_t Encode(const char* text, size_t length, char* out) {
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned byte = uint8_t(text[i]);
        if (byte < 0x80) {
            out[used++] = char(byte);
            continue;
        }
        unsigned code = 0x100 + byte;
        out[used++] = char(0xC0 | (code >> 6));
        out[used++] = char(0x80 | (code & 0x3F));
    }
    return used;
}

// TERMINAL_FUZZ_OUTPUT=file keeps the bytes the terminal got, for a look
// with another terminal.
void KeepOutput(const std::string& output) {
    if (const char* path = std::getenv("TERMINAL_FUZZ_OUTPUT")) {
        if (FILE* file = std::fopen(path, "wb")) {
            std::fwrite(output.data(), 1, output.size(), file);
            std::fclose(file);
        }
    }
}

[[noreturn]] void Fail(const std::string& what, const std::string& output) {
    std::fprintf(stderr, "terminal left wrong: %s\noutput:", what.c_str());
    for (unsigned char c : output) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Faults of libvterm 0.1 itself, which a program's ANSI sequences (passed
// on as they are) would reach: it writes past its argument array on a CSI
// sequence of more than 16 arguments, and repeats for ever on CSI b (REP)
// before any character. The bytes it gets lose the separators beyond the
// 16th argument, and CSI b becomes CSI w, which it ignores.
class RendererGuard {
public:
    explicit RendererGuard(bool eightBit) : eightBit_(eightBit) {}

    std::string operator()(const std::string& bytes) {
        std::string kept;
        for (char c : bytes) {
            uint8_t byte = uint8_t(c);
            if (byte == 0x1B) {
                state_ = State::Escape;
            } else if (state_ == State::Escape) {
                // It takes ESC, intermediates and controls, then [ as CSI.
                bool inside = (byte >= 0x20 && byte <= 0x2F) || (byte < 0x20 && byte != 0x18 && byte != 0x1A);
                if (!inside) state_ = byte == '[' ? State::Csi : State::Ground;
                separators_ = 0;
            } else if (eightBit_ && byte == 0x9B) {
                state_ = State::Csi;
                separators_ = 0;
            } else if (state_ == State::Csi) {
                if (byte == ';' || byte == ':') {
                    if (++separators_ > 15) continue;
                } else if ((byte >= 0x40 && byte <= 0x7E) || byte == 0x18 || byte == 0x1A) {
                    state_ = State::Ground;
                    if (byte == 'b') c = 'w';
                }
            }
            kept += c;
        }
        return kept;
    }

private:
    enum class State { Ground, Escape, Csi } state_ = State::Ground;
    bool eightBit_;
    int separators_ = 0;
};

// The bytes the signal path writes.
std::string AsyncRestore() {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    terminal::RestoreScreenAsync(ends[1]);
    close(ends[1]);
    std::string bytes;
    char chunk[512];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
    close(ends[0]);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TERM", "xterm", 1);  // the translated codes become xterm's
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const TerminalType types[] = {TerminalType::Ansi, TerminalType::Adm3a, TerminalType::Vt52};
    fuzz::InputReader data(bytes, size);
    uint8_t choice = data.Byte();
    TerminalType type = types[choice % 3];
    bool raw = choice & 0x04;
    int rows = choice & 0x08 ? 30 : 24;
    bool bySignal = choice & 0x10;

    terminal::SetTextEncoder(raw ? nullptr : Encode);
    terminal::SetStringsPass(false);
    terminal::SetScreenRows(rows);
    vt::Terminal screen(rows, 80, !raw);
    RendererGuard guard(raw);
    std::string all, out;
    terminal::StartProgram(type, true, &out);
    while (data.Remaining() > 0) {
        std::string piece = data.Text(255);
        terminal::WriteProgramOutput(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &out);
        all += out;
        KeepOutput(all);
        screen.Feed(guard(out));
        out.clear();
    }
    if (bySignal) out = AsyncRestore();
    else terminal::EndProgram(&out);
    all += out;
    KeepOutput(all);
    screen.Feed(guard(out));
    out.clear();
    if (bySignal) terminal::EndProgram(&out);  // ready for the next input

    screen.Feed("\x1b\\");  // ends a string still open on the terminal
    if (!screen.Title().empty()) Fail("a title reached the terminal: " + screen.Title(), all);
    if (screen.UnknownStrings() != 0) Fail("an OSC or DCS string reached the terminal", all);
    vt::Left left = screen.Probe();
    if (!left.Sane()) Fail(left.Dump(), all);
    return 0;
}
