// Makes the README's picture from a real run: marlin starts SHOW (show.asm,
// a full-screen program of our own that writes ADM-3A codes) with
// CPM_TERMINAL=ADM3A at a pseudo-terminal of 24 x 80, as a user would; the
// bytes it writes go through libvterm (an xterm-like terminal), and the
// cells on the screen become an SVG picture.
//
//   marlin-screenshot OUT.svg
//
// Exits with 1 when the screen never shows SHOW's last line.
#include <vterm.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/pty_session.h"

using namespace std::chrono_literals;

namespace {

// The grid matches the pseudo-terminal's size, so libvterm wraps and scrolls as the real screen
// did; with 9 x 18 cells and a 14 margin the picture is 80*9+28 = 748 by 24*18+28 = 460.
constexpr int kRows = 24, kColumns = 80;
constexpr double kCellWidth = 9.0, kCellHeight = 18.0, kMargin = 14.0;
const char* const kBackground = "#1c1c1c";
const char* const kForeground = "#d0d0d0";

// One screen cell reduced to its glyph and the two attributes the SVG draws; colours from the
// terminal are not kept.
struct Cell {
    std::string text;  // UTF-8, one character
    bool reverse = false;
    bool bold = false;
};

// Encodes a code point in one to three UTF-8 bytes, e.g. U+00E9 (below 0x800) gives C3 A9 and
// U+2502 gives E2 94 82.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Escapes only &, < and >, enough for text placed as element content; quotes are left as they are.
void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
}

// Replays the whole captured byte stream into a fresh terminal, then copies every cell out; the
// terminal is freed before returning, so only the copied grid leaves.
std::vector<std::vector<Cell>> ScreenOf(const std::string& bytes) {
    VTerm* vt = vterm_new(kRows, kColumns);
    // UTF-8 input is turned on so that a multibyte character from marlin lands as one cell.
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // The screen is reset before any input so it starts blank, with default attributes.
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::vector<std::vector<Cell>> cells(kRows, std::vector<Cell>(kColumns));
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            Cell& out = cells[size_t(row)][size_t(column)];
            // An empty cell (chars[0] == 0) becomes a space, so each cell holds one character and
            // a run's text has exactly as many characters as cells.
            AppendUtf8(out.text, cell.chars[0] == 0 ? ' ' : cell.chars[0]);
            out.reverse = cell.attrs.reverse;
            out.bold = cell.attrs.bold;
        }
    }
    vterm_free(vt);
    return cells;
}

// Runs of cells with the same attributes, each placed at its own column
// and stretched to its cells, so that any monospaced font lines up.
std::string Svg(const std::vector<std::vector<Cell>>& cells) {
    double width = 2 * kMargin + kColumns * kCellWidth, height = 2 * kMargin + kRows * kCellHeight;
    char header[512];
    std::snprintf(header, sizeof header,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" rx=\"8\" fill=\"%s\"/>\n"
                  "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"15\" "
                  "xml:space=\"preserve\">\n",
                  width, height, width, height, kBackground);
    std::string svg = header;
    for (int row = 0; row < kRows; ++row) {
        const std::vector<Cell>& line = cells[size_t(row)];
        // start jumps to end after each run, so runs cover a row once; a row of 10 plain, 5
        // reverse and 65 plain cells gives three runs.
        for (int start = 0; start < kColumns;) {
            int end = start;
            while (end < kColumns && line[size_t(end)].reverse == line[size_t(start)].reverse &&
                   line[size_t(end)].bold == line[size_t(start)].bold)
                ++end;
            std::string text;
            for (int column = start; column < end; ++column) text += line[size_t(column)].text;
            double x = kMargin + start * kCellWidth, y = kMargin + row * kCellHeight;
            bool reverse = line[size_t(start)].reverse;
            char element[512];
            // A reverse run first gets a rectangle in the foreground colour; the text drawn after
            // it sits on top in the background colour.
            if (reverse) {
                std::snprintf(element, sizeof element,
                              "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"/>\n", x, y,
                              (end - start) * kCellWidth, kCellHeight, kForeground);
                svg += element;
            }
            // A run of only spaces gets no text element, though a reverse one keeps its rectangle.
            if (text.find_first_not_of(' ') != std::string::npos) {
                // The baseline is put 0.78 of a cell below the row's top, and textLength stretches
                // the glyphs across exactly the run's cells.
                std::snprintf(element, sizeof element,
                              "<text x=\"%g\" y=\"%g\" textLength=\"%g\" lengthAdjust=\"spacingAndGlyphs\" "
                              "fill=\"%s\"%s>",
                              x, y + kCellHeight * 0.78, (end - start) * kCellWidth,
                              reverse ? kBackground : kForeground,
                              line[size_t(start)].bold ? " font-weight=\"bold\"" : "");
                svg += element;
                AppendEscaped(svg, text);
                svg += "</text>\n";
            }
            start = end;
        }
    }
    return svg + "</g>\n</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, apart from the 1 for a screen never drawn or a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: marlin-screenshot OUT.svg\n");
        return 2;
    }
    // The temporary folder is both drive A (CPM_DRIVE_A below) and the working directory of the
    // run.
    pty::TempFolder drive;
    drive.CopyIn(pty::TestProgram("SHOW.COM"), "SHOW.COM");
    // Each of these names is created holding the same single byte.
    for (const char* name : {"HELLO.ASM", "HELLO.COM", "PRIMES.BAS", "NOTES.TXT", "LETTER.TXT", "BUDGET.DAT",
                             "GAME.BAS", "GAME.DAT", "MAKE.SUB", "README.TXT"})
        drive.Write(name, "\x1a");
    pty::Options options;
    options.args = {"/C", "SHOW"};
    options.workingDirectory = drive.Path();
    options.rows = kRows;
    options.columns = kColumns;
    // CPM_CHARSET is not set, so LC_ALL=C.UTF-8 makes the host side use UTF-8, which ScreenOf
    // decodes.
    options.env = {{"CPM_DRIVE_A", drive.Path()}, {"CPM_TERMINAL", "ADM3A"}, {"TERM", "xterm"},
                   {"LC_ALL", "C.UTF-8"}};
    pty::Session session(options);
    // SHOW's last line is the sign that the screen is drawn; without it the captured output goes
    // to stderr for diagnosis.
    if (!session.WaitFor("A key ends SHOW.")) {
        std::fprintf(stderr, "SHOW did not draw its screen:\n%s\n", session.Output().c_str());
        return 1;
    }
    // The output is given 300 ms more so bytes that follow the last line are in the snapshot too.
    session.Settle(300ms);
    std::string svg = Svg(ScreenOf(session.Output()));
    // A key ends SHOW; waiting for the exit lets the session close before the file is written.
    session.Type("x");
    session.WaitExit();
    std::ofstream out(argv[1], std::ios::binary);
    out << svg;
    // Exits with 1 when the file could not be opened or written.
    return out ? 0 : 1;
}
