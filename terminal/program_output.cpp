// A program's screen output on its way to the terminal: the strings filter
// first, in every mode; then the translation of ADM-3A or VT52 codes, or,
// for ANSI, nothing; the bytes that reach the terminal as the program wrote
// them are noted (screen_state.cpp) and their text encoded.
#include "terminal/terminal_internal.h"

namespace terminal {
namespace {

struct ProgramOutput {
    TerminalType type = TerminalType::Ansi;
    TextEncoder encoder = nullptr;
    bool passStrings = false;
    StringFilter filter;
    std::string* out = nullptr;  // the bytes of the call under way
    StringFilter systemFilter;   // the system's own texts
    std::string* systemOut = nullptr;
};

ProgramOutput output;

std::string& Out() {
    static std::string discarded;  // no call under way: nowhere to go
    if (output.out != nullptr) return *output.out;
    discarded.clear();
    return discarded;
}

// A byte the filter lets through.
void Forward(uint8_t byte) {
    if (output.type == TerminalType::Ansi) PassProgramByte(byte);
    else TranslateByte(byte);
}

}  // namespace

void Emit(const std::string& bytes) { Out() += bytes; }

void PassProgramByte(uint8_t byte) {
    bool eightBit = output.encoder == nullptr;
    ObserveProgramByte(byte, eightBit);
    if (byte < 0x80 || eightBit) {
        Out() += char(byte);
        return;
    }
    char encoded[3];
    char text = char(byte);
    Out().append(encoded, output.encoder(&text, 1, encoded));
}

void SetTextEncoder(TextEncoder encoder) {
    output.encoder = encoder;
    output.systemFilter.Reset(encoder == nullptr);
    output.filter.Reset(encoder == nullptr, output.type == TerminalType::Ansi ? nullptr : IsTranslatedCode);
}

void SetStringsPass(bool pass) { output.passStrings = pass; }

void FilterSystemText(const char* text, size_t length, std::string* out) {
    if (output.passStrings) {
        out->append(text, length);
        return;
    }
    output.systemOut = out;
    for (size_t i = 0; i < length; ++i)
        output.systemFilter.Take(uint8_t(text[i]), [](uint8_t byte) { *output.systemOut += char(byte); });
    // A text never hides the next one (the prompt after TYPE of a file whose
    // string never ends): the string ends with the call.
    output.systemFilter.EndString();
    output.systemOut = nullptr;
}

void EndSystemText() { output.systemFilter.End(); }

void StartProgram(TerminalType type, bool atTerminal, std::string* out) {
    EndProgram(out);
    output.type = type != TerminalType::Ansi && LoadTerminfo() ? type : TerminalType::Ansi;
    StartTranslation(output.type);
    output.filter.Reset(output.encoder == nullptr, output.type == TerminalType::Ansi ? nullptr : IsTranslatedCode);
    Screen().atTerminal = atTerminal;
}

void WriteProgramOutput(const uint8_t* bytes, size_t count, std::string* out) {
    output.out = out;
    if (output.passStrings) {
        for (size_t i = 0; i < count; ++i) Forward(bytes[i]);
    } else {
        for (size_t i = 0; i < count; ++i) output.filter.Take(bytes[i], Forward);
    }
    output.out = nullptr;
}

void EndProgram(std::string* out) {
    output.out = out;
    output.filter.End();
    if (output.type != TerminalType::Ansi) EndTranslation();
    *out += RestoreSequence();
    ClearScreenState();
    output.out = nullptr;
}

}  // namespace terminal
