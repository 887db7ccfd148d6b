// What the user sees: the bytes written to a terminal rendered by libvterm
// (an xterm-like terminal, TERM=xterm), cell by cell, and what a shell or
// the next program finds once the emulator's program has ended.
//
//   vt::Terminal terminal(24, 80);
//   terminal.Feed(session.Output());
//   vt::Screen shot = terminal.Look();
//   vt::Left left = terminal.Probe();   // EXPECT_TRUE(left.Sane()) << left.Dump();
#pragma once

#include <vterm.h>

#include <string>
#include <vector>

namespace vt {

struct Screen {
    std::vector<std::string> rows;     // the characters ('?' beyond ASCII), trailing blanks dropped
    std::vector<std::string> reverse;  // 'R' where a cell is in reverse video
    int cursorRow = 0, cursorColumn = 0;
    bool cursorVisible = true;
    bool penReverse = false;   // reverse video for the next character written
    bool regionMoved = false;  // a line feed on the last line scrolled line 1 away

    std::string Dump() const {
        std::string text;
        for (size_t i = 0; i < rows.size(); ++i) text += std::to_string(i) + "|" + rows[i] + "|\n";
        return text + "cursor " + std::to_string(cursorRow) + "," + std::to_string(cursorColumn);
    }
    // Every row's text one after the other.
    std::string Text() const {
        std::string text;
        for (const std::string& row : rows) text += row;
        return text;
    }
};

// The terminal's state as the next program finds it.
struct Left {
    bool cursorVisible = true;
    bool alternateScreen = false;
    int mouse = 0;                 // VTERM_PROP_MOUSE_NONE: no reports
    bool penPlain = true;          // no attribute, default colours
    bool wholeScreenScrolls = true;  // a line feed on the last line scrolls the whole screen
    bool keypadNormal = true;      // keypad 0 sends "0"
    bool cursorKeysNormal = true;  // Up sends ESC [ A
    bool insertOff = true;
    bool asciiCharset = true;      // 'q' is q, not a line of the DEC graphics set

    bool Sane() const {
        return cursorVisible && !alternateScreen && mouse == 0 && penPlain && wholeScreenScrolls && keypadNormal &&
               cursorKeysNormal && insertOff && asciiCharset;
    }
    std::string Dump() const {
        auto flag = [](const char* name, bool value) { return std::string(name) + (value ? "=yes " : "=no "); };
        return flag("cursorVisible", cursorVisible) + flag("alternateScreen", alternateScreen) +
               "mouse=" + std::to_string(mouse) + " " + flag("penPlain", penPlain) +
               flag("wholeScreenScrolls", wholeScreenScrolls) + flag("keypadNormal", keypadNormal) +
               flag("cursorKeysNormal", cursorKeysNormal) + flag("insertOff", insertOff) +
               flag("asciiCharset", asciiCharset);
    }
};

class Terminal {
public:
    // utf8 false: bytes 80h-9Fh are 8-bit controls, as on a terminal that
    // takes the code page's bytes raw.
    Terminal(int rows, int columns, bool utf8 = true) : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, utf8);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = OnTermProp;
        callbacks_.sb_pushline = OnPushLine;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        fallbacks_.osc = OnString;
        fallbacks_.dcs = OnString;
        vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Terminal() { vterm_free(vt_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // Strings that reached the terminal: the window title or icon name it
    // was given, and the OSC and DCS strings it did not know itself.
    const std::string& Title() const { return title_; }
    int UnknownStrings() const { return unknownStrings_; }

    Screen Look() {
        Screen shot;
        for (int row = 0; row < rows_; ++row) {
            std::string text, reverse;
            for (int column = 0; column < columns_; ++column) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
                uint32_t c = cell.chars[0];
                text += c == 0 ? ' ' : c < 0x80 ? char(c) : '?';
                reverse += cell.attrs.reverse ? 'R' : ' ';
            }
            text.erase(text.find_last_not_of(' ') + 1);
            reverse.erase(reverse.find_last_not_of(' ') + 1);
            shot.rows.push_back(text);
            shot.reverse.push_back(reverse);
        }
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
        shot.cursorRow = cursor.row;
        shot.cursorColumn = cursor.col;
        shot.cursorVisible = cursorVisible_;
        return shot;
    }

    // The terminal's state as a program started next would find it: the pen
    // (a character written), and whether scrolling covers the whole screen.
    Screen LookAfter() {
        Screen shot = Look();
        Feed("Z");
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{shot.cursorRow, shot.cursorColumn}, &cell);
        shot.penReverse = cell.attrs.reverse;
        std::string firstRow = Look().rows[0];
        Feed("\x1b[" + std::to_string(rows_) + ";1H\n");
        shot.regionMoved = Look().rows[0] != firstRow || firstRow.empty();
        return shot;
    }

    // Everything a shell would trip over, tried out (the screen's contents
    // change).
    Left Probe() {
        Left left;
        VTermState* state = vterm_obtain_state(vt_);
        left.cursorVisible = cursorVisible_;
        left.alternateScreen = alternateScreen_;
        left.mouse = mouse_;
        VTermValue value;
        for (VTermAttr attribute : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                                    VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE, VTERM_ATTR_FONT}) {
            vterm_state_get_penattr(state, attribute, &value);
            if (value.number != 0) left.penPlain = false;  // boolean and number share the storage
        }
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
        if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) left.penPlain = false;
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
        if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) left.penPlain = false;

        Drain();
        vterm_keyboard_key(vt_, VTERM_KEY_KP_0, VTERM_MOD_NONE);
        left.keypadNormal = Drain() == "0";
        vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE);
        left.cursorKeysNormal = Drain() == "\x1b[A";

        // On the cursor's line: AB, back to its start, q over the A.
        Feed("\rAB\rq");
        VTermPos cursor;
        vterm_state_get_cursorpos(state, &cursor);
        VTermScreenCell first, second;
        vterm_screen_get_cell(screen_, VTermPos{cursor.row, 0}, &first);
        vterm_screen_get_cell(screen_, VTermPos{cursor.row, 1}, &second);
        left.asciiCharset = first.chars[0] == 'q';
        left.insertOff = second.chars[0] == 'B';

        int pushed = pushedLines_;
        Feed("\x1b[" + std::to_string(rows_) + ";1H\n");
        left.wholeScreenScrolls = pushedLines_ > pushed;
        return left;
    }

private:
    std::string Drain() {
        std::string bytes;
        char buffer[256];
        for (size_t got; (got = vterm_output_read(vt_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
        return bytes;
    }

    static int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
        Terminal& terminal = *static_cast<Terminal*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: terminal.cursorVisible_ = value->boolean; break;
        case VTERM_PROP_ALTSCREEN: terminal.alternateScreen_ = value->boolean; break;
        case VTERM_PROP_MOUSE: terminal.mouse_ = value->number; break;
        case VTERM_PROP_TITLE:
        case VTERM_PROP_ICONNAME: terminal.title_ += value->string ? value->string : ""; break;
        default: break;
        }
        return 1;
    }
    static int OnPushLine(int, const VTermScreenCell*, void* user) {
        ++static_cast<Terminal*>(user)->pushedLines_;
        return 1;
    }
    static int OnString(const char*, size_t, void* user) {
        ++static_cast<Terminal*>(user)->unknownStrings_;
        return 1;
    }

    int rows_, columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    VTermParserCallbacks fallbacks_{};
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
    int mouse_ = 0;
    int pushedLines_ = 0;
    int unknownStrings_ = 0;
    std::string title_;
};

}  // namespace vt
