// Labels and source lines in the debugger: addresses written as labels, the
// label lines of the listing, label+offset of PC, and the commands N (load a
// symbol file or listing) and Z (the source line at an address).
//
// Everything here is inert while no symbols and no listing are loaded, so
// the debugger then reads and prints exactly what it always did.
#include <cstring>
#include <string>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "host/host.h"
#include "machine/machine.h"
#include "symbols/symbols.h"

namespace {

// The tables are replaced only on this thread (program start, N), so the
// names they hold stay valid until the next load.
const DebugInfo* Info() {
    static std::shared_ptr<const DebugInfo> held;
    held = CurrentDebugInfo();
    return held.get();
}

bool IsLabelCharacter(char c) { return c != 0 && c != '+' && !InSet(c, SeparatorSet); }

// A label, label+hex or .label at position.
bool ReadLabel(const char** position, uint16_t* value) {
    const DebugInfo* info = Info();
    if (!info || info->symbols.Empty()) return false;
    const char* p = *position;
    if (*p == '.') ++p;
    const char* start = p;
    while (IsLabelCharacter(*p)) ++p;
    if (p == start) return false;
    const Symbol* symbol = info->symbols.Find(std::string_view(start, size_t(p - start)));
    if (!symbol) return false;
    uint16_t address = symbol->address;
    if (*p == '+') {
        ++p;
        if (*p == 0 || !InSet(*p, "0123456789ABCDEFabcdef")) return false;
        uint16_t offset;
        if (!ReadNumber(&p, 16, &offset)) return false;
        address = uint16_t(address + offset);
    } else if (!InSet(*p, SeparatorSet)) {
        return false;
    }
    *position = p;
    *value = address;
    return true;
}

void PrintMessages(const LoadMessages& messages) {
    for (const std::string& message : messages) PrintLine(message.c_str());
}

void PrintHostMessage(uint16_t number) {
    char text[256];
    uint16_t length = 0;
    DosTrueGetMessage(nullptr, 0, text, sizeof text - 1, number, &length);
    if (length > sizeof text - 1) length = sizeof text - 1;
    text[length] = 0;
    PrintText(text);
}

}  // namespace

bool ReadAddressArgument(const char** position, uint16_t* value) {
    if (**position != '.') {
        const char* p = *position;
        if (ReadNumber(&p, 16, value)) {
            *position = p;
            return true;
        }
    }
    return ReadLabel(position, value);
}

bool NamesLabel(const char* position) {
    uint16_t unused;
    return ReadLabel(&position, &unused);
}

bool ReadRegisterLabel(const char** position, uint16_t* value) { return ReadLabel(position, value); }

const char* LabelAt(uint16_t address) {
    const DebugInfo* info = Info();
    if (!info) return nullptr;
    const Symbol* symbol = info->symbols.NameAt(address);
    return symbol ? symbol->name.c_str() : nullptr;
}

bool FormatLabelOffset(uint16_t address, char* out) {
    const DebugInfo* info = Info();
    const Symbol* symbol = info ? info->symbols.Nearest(address, kLabelReach) : nullptr;
    if (!symbol) return false;
    std::memcpy(out, symbol->name.c_str(), symbol->name.size());
    out += symbol->name.size();
    uint16_t offset = uint16_t(address - symbol->address);
    if (offset != 0) {
        *out++ = '+';
        if (offset > 0xFF) FormatHex4(offset, &out);
        else FormatHex2(uint8_t(offset), &out);
    }
    *out = 0;
    return true;
}

void PrintLabelLines(uint16_t address) {
    const DebugInfo* info = Info();
    if (!info) return;
    for (const Symbol* symbol : info->symbols.NamesAt(address)) PrintLine((symbol->name + ":").c_str());
}

bool DebugInfoLoaded() { return Info() != nullptr; }

void DebuggerProgramLoaded(const char* programPath) {
    LoadMessages messages;
    LoadProgramDebugInfo(programPath, memoryImage, &messages);
    PrintMessages(messages);
}

// N Datei [Offset]: adds a symbol file's names (a listing for a .PRN file),
// the offset added to every address.
DebugResult CommandSymbols(const char* rest) {
    const char* p = SkipSet(rest, SeparatorSet);
    if (*p == 0) return kDebugSyntaxError;
    std::string path(p, MeasureWord(p, SeparatorSet));
    p = SkipSet(p + path.size(), SeparatorSet);
    uint16_t offset = 0;
    if (*p != 0 && !ReadNumber(&p, 16, &offset)) return kDebugBadNumber;
    if (ExpectEnd(p) != kDebugDone) return kDebugSyntaxError;
    LoadMessages messages;
    if (uint16_t error = LoadDebugFile(path.c_str(), offset, memoryImage, &messages)) {
        PrintHostMessage(error);
        return kDebugDone;
    }
    PrintMessages(messages);
    return kDebugDone;
}

// Z [Adresse]: the source line (or listing line) of the address, PC by
// default: file name, line number, the line.
DebugResult CommandSourceLine(const char* rest) {
    uint16_t address = cpuRegisters.PC;
    if (*rest) {
        const char* p = rest;
        if (!ReadAddressArgument(&p, &address)) return kDebugBadNumber;
        if (ExpectEnd(p) != kDebugDone) return kDebugSyntaxError;
    }
    const DebugInfo* info = Info();
    if (!info || info->listing.Empty()) {
        PrintLine("Kein Listing geladen");
        return kDebugDone;
    }
    const ListingLine* entry = info->listing.LineAt(address);
    if (!entry) {
        char text[40] = "Keine Quelltextzeile f\x81r ";
        char* out = text + std::strlen(text);
        FormatHex4(address, &out);
        *out = 0;
        PrintLine(text);
        return kDebugDone;
    }
    std::string line;
    uint32_t sourceLine = info->listing.SourceLineOf(*entry);
    const std::string& name = sourceLine != 0 ? info->sourceName : info->listingName;
    size_t split = name.find_last_of("\\:");
    line = split == std::string::npos ? name : name.substr(split + 1);
    line += " " + std::to_string(sourceLine != 0 ? sourceLine : entry->line) + ": " + entry->text;
    PrintLine(line.c_str());
    return kDebugDone;
}
