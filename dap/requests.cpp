// The requests the main line answers while the program is stopped: steps
// and continue, the stack frame, registers and flags, memory, disassembly,
// and the debug console's debugger commands.
#include <cstring>
#include <functional>

#include "dap/session.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"
#include "symbols/symbols.h"

namespace dap {

namespace {

// The variablesReference numbers of the four groups. VariablesOf switches on them, and Scopes and
// the Variable rows hand them to the editor. They are nonzero because in the protocol a reference
// of 0 means a value has no children.
constexpr int kRegisters = 1, kFlags = 2, kAlternateRegisters = 3, kAlternateFlags = 4;

// Gives four uppercase hex digits after 0x, a form ResolveAddress reads back; for example, 0x12
// gives "0x0012".
std::string Reference(uint16_t address) { return "0x" + Hex4(address); }

// ------------------------------------------------------------- base64 ---

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each three bytes into a 24-bit group and emits its four 6-bit parts as letters. For
// example, one byte 0x4D gives the group 0x4D0000, parts 19 and 16, and so "TQ==".
std::string ToBase64(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (i + 1 < count) group |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < count) group |= bytes[i + 2];
        out += kBase64[(group >> 18) & 63];
        out += kBase64[(group >> 12) & 63];
        // The third and fourth letters come from data only when the group had a second or third
        // byte; otherwise they become '=' padding.
        out += i + 1 < count ? kBase64[(group >> 6) & 63] : '=';
        out += i + 2 < count ? kBase64[group & 63] : '=';
    }
    return out;
}

// Collects six bits per letter and emits a byte whenever eight or more are pending, taking the top
// eight of them. Bits left over at the end are dropped, and empty text yields true with no bytes.
bool FromBase64(const std::string& text, std::vector<uint8_t>* bytes) {
    uint32_t group = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        // A letter after any '=' is refused, so padding can only end the text.
        if (padding) return false;
        const char* found = std::strchr(kBase64, c);
        // strchr also finds the table's terminating NUL, so without this check a NUL character
        // would pass as index 64.
        if (!found || c == 0) return false;
        // Older bits are shifted out of the top of the 32-bit group; only the lowest pending bits
        // ever reach a byte.
        group = (group << 6) | uint32_t(found - kBase64);
        bits += 6;
        if (bits >= 8) {
            // bits cycles through 6, 4, 2 and 0 over four letters. For example, after the second
            // letter the 12 pending bits give one byte and leave 4.
            bits -= 8;
            bytes->push_back(uint8_t(group >> bits));
        }
    }
    // More than two '=' makes the whole text fail.
    return padding <= 2;
}

// --------------------------------------------------------- the registers ---

bool IsZ80() { return processorCore == nullptr || processorCore->isZ80; }

// One row of the editor's variable view. value reads the register anew each time it is called, so
// a row built earlier still shows a change made later.
struct Variable {
    const char* name;
    std::function<std::string()> value;
    int children;       // variablesReference of its parts (the flags of F)
    bool isAddress;     // a 16-bit register: a memory reference
};

uint16_t Pair(uint8_t high, uint8_t low) { return uint16_t(high << 8 | low); }

std::string FlagBit(uint8_t flags, uint8_t bit) { return (flags & bit) ? "1" : "0"; }

// A Z80 core, and no core at all as IsZ80 counts it, shows VisibleF(); other cores show F as
// stored.
uint8_t ShownF() { return IsZ80() ? cpuRegisters.VisibleF() : cpuRegisters.F; }
// The alternate F, with its N bit taken from kAuxAltN in auxFlags rather than from altF itself.
uint8_t ShownAltF() {
    const CpuRegisters& r = cpuRegisters;
    return uint8_t((r.altF & ~kFlagN) | ((r.auxFlags & kAuxAltN) ? kFlagN : 0));
}

// Builds the rows for one variablesReference. An unknown reference, or an alternate group on a
// non-Z80 core, yields an empty list. Callers rebuild the list for each request and look rows up
// by name.
std::vector<Variable> VariablesOf(int reference) {
    const CpuRegisters& r = cpuRegisters;
    std::vector<Variable> list;
    // byte keeps a pointer into cpuRegisters and word keeps a reader, so both read the live value
    // only when the row's value is asked for.
    auto byte = [](const uint8_t* place) { return [place] { return Hex2(*place); }; };
    auto word = [](std::function<uint16_t()> read) { return [read] { return Hex4(read()); }; };
    switch (reference) {
    case kRegisters:
        list.push_back({"A", byte(&r.A), 0, false});
        list.push_back({"F", [] { return Hex2(ShownF()); }, kFlags, false});
        list.push_back({"BC", word([&r] { return r.BC(); }), 0, true});
        list.push_back({"DE", word([&r] { return r.DE(); }), 0, true});
        list.push_back({"HL", word([&r] { return r.HL(); }), 0, true});
        list.push_back({"SP", word([&r] { return r.SP; }), 0, true});
        // PC shows its four hex digits and, when FormatLabelOffset finds a label, that label text
        // in parentheses after them.
        list.push_back({"PC",
                        [&r] {
                            char label[kMaxLabelLine];
                            std::string value = Hex4(r.PC);
                            if (FormatLabelOffset(r.PC, label)) value += std::string(" (") + label + ")";
                            return value;
                        },
                        0, true});
        if (IsZ80()) {
            list.push_back({"IX", word([&r] { return r.IX; }), 0, true});
            list.push_back({"IY", word([&r] { return r.IY; }), 0, true});
            list.push_back({"I", byte(&r.I), 0, false});
            list.push_back({"R", byte(&r.R), 0, false});
        }
        // IFF shows the kAuxIff1 bit of auxFlags as 1 or 0.
        list.push_back({"IFF", [&r] { return std::string((r.auxFlags & kAuxIff1) ? "1" : "0"); }, 0, false});
        break;
    case kAlternateRegisters:
        // The alternate set is empty on other cores, which matches Scopes not offering it there.
        if (!IsZ80()) break;
        list.push_back({"A'", byte(&r.altA), 0, false});
        list.push_back({"F'", [] { return Hex2(ShownAltF()); }, kAlternateFlags, false});
        list.push_back({"BC'", word([&r] { return Pair(r.altB, r.altC); }), 0, true});
        list.push_back({"DE'", word([&r] { return Pair(r.altD, r.altE); }), 0, true});
        list.push_back({"HL'", word([&r] { return Pair(r.altH, r.altL); }), 0, true});
        break;
    case kFlags:
    case kAlternateFlags: {
        if (reference == kAlternateFlags && !IsZ80()) break;
        bool alternate = reference == kAlternateFlags;
        // The half-carry bit is listed under the letter A. SetVariable builds its RF commands with
        // the same letters.
        static const std::pair<const char*, uint8_t> flags[] = {{"S", kFlagS}, {"Z", kFlagZ}, {"A", kFlagH},
                                                                {"P", kFlagPV}, {"N", kFlagN}, {"C", kFlagC}};
        for (const auto& [name, bit] : flags) {
            // N is left out on non-Z80 cores.
            if (bit == kFlagN && !IsZ80()) continue;
            // The structured binding is copied into a plain variable because a C++17 lambda cannot
            // capture a structured binding.
            uint8_t mask = bit;
            list.push_back({name, [alternate, mask] { return FlagBit(alternate ? ShownAltF() : ShownF(), mask); }, 0,
                            false});
        }
        break;
    }
    default: break;
    }
    return list;
}

// Calls value once. For an address row the memory reference is its first four characters, so a PC
// of "0100" followed by a label in parentheses still gives "0x0100".
Json VariableJson(const Variable& variable) {
    std::string value = variable.value();
    Json json = {{"name", variable.name}, {"value", value}, {"variablesReference", variable.children}};
    if (variable.isAddress) json["memoryReference"] = "0x" + value.substr(0, 4);
    return json;
}

// The value typed into the editor: its first word, 0x or a trailing H
// taken off a number.
std::string TypedValue(const std::string& text) {
    // Text that is blank or only tabs gives an empty string.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    // The word runs to the next blank or tab; when there is none, npos minus start keeps the rest
    // of the text.
    std::string word = text.substr(start, text.find_first_of(" \t", start) - start);
    // 0x comes off only when something follows it, so "0x1F" gives "1F" but "0x" stays. A trailing
    // h or H comes off only when every character is a hex digit or H, so "1Fh" gives "1F" while
    // "PUSH" stays.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word = word.substr(2);
    else if (word.size() > 1 && (word.back() == 'h' || word.back() == 'H') &&
             word.find_first_not_of("0123456789ABCDEFabcdefHh") == std::string::npos)
        word.pop_back();
    return word;
}

// ---------------------------------------------------------------- requests ---

Outcome SetVariable(const Json& request) {
    // Finds the named row in the given group and turns the typed value into a debugger command. It
    // runs that command with the output captured, then answers with the row's value read afresh.
    const Json& arguments = ArgumentsOf(request);
    int64_t reference = IntegerArgument(arguments, "variablesReference");
    std::string name = StringArgument(arguments, "name");
    std::string value = TypedValue(StringArgument(arguments, "value"));
    std::vector<Variable> list = VariablesOf(int(reference));
    const Variable* target = nullptr;
    // The name must match exactly, including case.
    for (const Variable& variable : list)
        if (name == variable.name) target = &variable;
    if (!target) {
        RespondError(request, "Kein Register " + name);
        return Outcome::Stay;
    }
    bool flags = reference == kFlags || reference == kAlternateFlags;
    // Rows of the alternate groups address F'; all the others address F.
    const char* flagRegister = reference == kAlternateFlags || reference == kAlternateRegisters ? "RF' " : "RF ";
    std::string command;
    if (flags) {
        // For a single flag row, the name and value run together; for example, Z with value 1
        // gives "RF Z1".
        command = flagRegister + name + value;
    } else if (name == "F" || name == "F'") {
        uint16_t bits;
        // ResolveAddress reads a hex number or a label, and anything above 0xFF is refused before
        // a command is built.
        if (!ResolveAddress(value, &bits) || bits > 0xFF) {
            RespondError(request, "zu gro\u00DFe oder falsche Zahl");
            return Outcome::Stay;
        }
        command = flagRegister;
        for (const auto& [letter, bit] : {std::pair<char, uint8_t>{'S', kFlagS}, {'Z', kFlagZ}, {'A', kFlagH},
                                          {'P', kFlagPV}, {'C', kFlagC}}) {
            command += letter;
            command += (bits & bit) ? '1' : '0';
        }
    } else {
        // Any other register is set directly; for example, HL with 1234 gives "RHL=1234".
        command = "R" + name + "=" + value;
    }
    DebugResult result;
    // Any result other than kDebugDone counts as a refusal. The captured text, when there is any,
    // becomes the error message.
    std::string output = RunCaptured(command, &result);
    if (result != kDebugDone) {
        RespondError(request, output.empty() ? "Syntax - Fehler" : output);
        return Outcome::Stay;
    }
    // target still points into list, which lives until the function ends, and value rereads the
    // register after the command has run.
    Respond(request, {{"value", target->value()}});
    // A new PC or SP changes the frame shown. Clients that accept invalidated events are told to
    // fetch stacks and variables again.
    if ((name == "PC" || name == "SP") && session->clientTakesInvalidated)
        Send(Event("invalidated", {{"areas", Json::array({"stacks", "variables"})}}));
    return Outcome::Stay;
}

// There is always exactly one frame, id 1, at PC. A request starting past it gets an empty array,
// with totalFrames still 1.
Outcome StackTrace(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    const int64_t zero = 0;
    int64_t startFrame = IntegerArgument(arguments, "startFrame", &zero);
    uint16_t pc = cpuRegisters.PC;
    char label[kMaxLabelLine];
    Json frame = {{"id", 1},
                  {"name", FormatLabelOffset(pc, label) ? std::string(label) : Hex4(pc)},
                  {"line", 0},
                  {"column", 0},
                  {"instructionPointerReference", Reference(pc)}};
    std::shared_ptr<const DebugInfo> info = CurrentDebugInfo();
    // Without debug info, or without a listing line for PC, the frame has no source, and line and
    // column stay 0.
    const ListingLine* entry = info ? info->listing.LineAt(pc) : nullptr;
    if (entry) {
        uint32_t sourceLine = info->listing.SourceLineOf(*entry);
        // A source line of 0 means the listing line has none; then the listing file and its own
        // line number are shown instead.
        bool inSource = sourceLine != 0 && !info->sourcePath.empty();
        const std::string& path = inSource ? info->sourcePath : info->listingPath;
        // The name is the text after the last '/', or the whole path when there is none, since
        // npos + 1 is 0.
        frame["source"] = {{"name", path.substr(path.find_last_of('/') + 1)}, {"path", path}};
        int64_t line = inSource ? sourceLine : entry->line;
        frame["line"] = session->linesStartAt1 ? line : line - 1;
        frame["column"] = session->columnsStartAt1 ? 1 : 0;
    }
    Json frames = Json::array();
    if (startFrame == 0) frames.push_back(frame);
    Respond(request, {{"stackFrames", frames}, {"totalFrames", 1}});
    return Outcome::Stay;
}

// The flag group is always offered; the alternate register set is offered only on a Z80 core.
Outcome Scopes(const Json& request) {
    Json scopes = Json::array();
    scopes.push_back({{"name", "Register"}, {"variablesReference", kRegisters}, {"expensive", false},
                      {"presentationHint", "registers"}});
    scopes.push_back({{"name", "Flags"}, {"variablesReference", kFlags}, {"expensive", false}});
    if (IsZ80())
        scopes.push_back({{"name", "Zweiter Registersatz"}, {"variablesReference", kAlternateRegisters},
                          {"expensive", false}});
    Respond(request, {{"scopes", scopes}});
    return Outcome::Stay;
}

Outcome Variables(const Json& request) {
    int64_t reference = IntegerArgument(ArgumentsOf(request), "variablesReference");
    Json variables = Json::array();
    // An unknown reference is answered with an empty array.
    for (const Variable& variable : VariablesOf(int(reference))) variables.push_back(VariableJson(variable));
    Respond(request, {{"variables", variables}});
    return Outcome::Stay;
}

// The start of a memory request: reference plus offset.
bool MemoryStart(const Json& arguments, int64_t* start) {
    // Adds the offset to the resolved reference without limiting the sum to 0..FFFF; each caller
    // decides what an out-of-range start means.
    std::string reference = StringArgument(arguments, "memoryReference");
    const int64_t zero = 0;
    int64_t offset = IntegerArgument(arguments, "offset", &zero);
    uint16_t address;
    if (!ResolveAddress(reference, &address)) return false;
    // An offset beyond ±0x10000 is cut to that size. This still puts the start outside memory
    // while keeping the sum small.
    if (offset > 0x10000 || offset < -0x10000) offset = offset > 0 ? 0x10000 : -0x10000;
    *start = int64_t(address) + offset;
    return true;
}

Outcome ReadMemory(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    int64_t start;
    if (!MemoryStart(arguments, &start)) {
        RespondError(request, "Keine Adresse: " + StringArgument(arguments, "memoryReference"));
        return Outcome::Stay;
    }
    int64_t count = IntegerArgument(arguments, "count");
    if (count < 0) throw ArgumentError{"Argument \u201Ecount\u201C darf nicht negativ sein"};
    // A start outside memory makes every requested byte unreadable.
    if (start < 0 || start > 0xFFFF) {
        Respond(request, {{"address", "0x0"}, {"unreadableBytes", count}});
        return Outcome::Stay;
    }
    // Reading stops at the end of memory. For example, start 0xFFF0 with count 0x20 reads 0x10
    // bytes and reports 0x10 as unreadable.
    int64_t readable = std::min<int64_t>(count, 0x10000 - start);
    Respond(request, {{"address", Reference(uint16_t(start))},
                      {"data", ToBase64(memoryImage + start, size_t(readable))},
                      {"unreadableBytes", count - readable}});
    return Outcome::Stay;
}

Outcome WriteMemory(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    int64_t start;
    // Unlike a read, a write must begin inside memory.
    if (!MemoryStart(arguments, &start) || start < 0 || start > 0xFFFF) {
        RespondError(request, "Keine Adresse: " + StringArgument(arguments, "memoryReference"));
        return Outcome::Stay;
    }
    std::vector<uint8_t> bytes;
    if (!FromBase64(StringArgument(arguments, "data"), &bytes)) {
        RespondError(request, "Die Daten sind kein Base64");
        return Outcome::Stay;
    }
    // For example, start 0xFFFE with four bytes leaves room for 2. Without allowPartial that is
    // refused; with it, 2 bytes are written.
    size_t room = size_t(0x10000 - start), count = bytes.size();
    if (count > room) {
        if (!BoolArgument(arguments, "allowPartial", false)) {
            RespondError(request, "Die Daten reichen \u00FCber FFFF hinaus");
            return Outcome::Stay;
        }
        count = room;
    }
    std::copy(bytes.begin(), bytes.begin() + count, memoryImage + start);
    Respond(request, {{"bytesWritten", count}});
    // Memory and invalidated events go only to clients that said in initialize that they take
    // them.
    if (session->clientTakesMemoryEvents)
        Send(Event("memory", {{"memoryReference", Reference(uint16_t(start))}, {"offset", 0}, {"count", count}}));
    if (session->clientTakesInvalidated) Send(Event("invalidated", {{"areas", Json::array({"variables"})}}));
    return Outcome::Stay;
}

// Where instructions begin: count of them from address on.
std::vector<uint16_t> InstructionsFrom(uint16_t address, size_t count) {
    // Decodes forward, advancing each start by the decoded length, until there are count starts or
    // memory ends. at is 32 bits wide, so it passes 0xFFFF without wrapping to 0, and fewer than
    // count starts may come back.
    std::vector<uint16_t> starts;
    char text[128];
    uint32_t at = address;
    while (starts.size() < count && at <= 0xFFFF) {
        starts.push_back(uint16_t(at));
        at += FormatInstructionText(uint16_t(at), text);
    }
    return starts;
}

// Up to count instruction starts before address, found by decoding from
// further back until one run of instructions meets address exactly.
std::vector<uint16_t> InstructionsBefore(uint16_t address, size_t count) {
    std::vector<uint16_t> best;
    char text[128];
    // Instructions are one to four bytes long; four starting points a byte
    // apart find a run that meets address (at most four tries).
    int64_t farthest = std::min<int64_t>(int64_t(count) * 4, address);
    // Looks back four bytes per instruction wanted, but never before address 0. For example,
    // address 5 with count 3 tries starting 5, 4, 3 and 2 bytes back.
    for (int64_t back = farthest; back >= 0 && back > farthest - 4; --back) {
        int64_t from = int64_t(address) - back;
        std::vector<uint16_t> starts;
        int64_t at = from;
        // Decoding stops at or past address; a run that steps over it does not fit and is dropped
        // below.
        while (at < address) {
            starts.push_back(uint16_t(at));
            at += FormatInstructionText(uint16_t(at), text);
        }
        if (at != address) continue;
        // Only the last count starts are kept, those nearest to address.
        if (starts.size() > count) starts.erase(starts.begin(), starts.end() - int64_t(count));
        // Of the runs that fit, the longest is kept, and a full one ends the search.
        if (starts.size() > best.size()) best = starts;
        if (best.size() == count) break;
    }
    return best;
}

// Builds instructionCount rows, starting instructionOffset instructions away from the resolved
// address. Rows before memory's start or after its end become invalid entries.
Outcome Disassemble(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    int64_t start;
    if (!MemoryStart(arguments, &start)) {
        RespondError(request, "Keine Adresse: " + StringArgument(arguments, "memoryReference"));
        return Outcome::Stay;
    }
    const int64_t zero = 0;
    int64_t instructionOffset = IntegerArgument(arguments, "instructionOffset", &zero);
    int64_t count = IntegerArgument(arguments, "instructionCount");
    // Both numbers are limited to 0x10000, so the size_t conversions and vector sizes below stay
    // within that.
    if (count < 0 || count > 0x10000) throw ArgumentError{"Argument \u201EinstructionCount\u201C ist zu gro\u00DF"};
    if (instructionOffset < -0x10000 || instructionOffset > 0x10000)
        throw ArgumentError{"Argument \u201EinstructionOffset\u201C ist zu gro\u00DF"};
    // A start outside memory is moved to its nearest end.
    if (start < 0) start = 0;
    if (start > 0xFFFF) start = 0xFFFF;

    // The addresses wanted, the window instructionOffset instructions away
    // from the start: -1 stands before memory's start, -2 after its end.
    std::vector<int64_t> addresses;
    size_t skip = 0;
    if (instructionOffset < 0) {
        // Earlier instructions that could not be found become -1 rows in front. For example, an
        // offset of -5 with 3 found gives two -1 rows, then the 3 addresses.
        size_t before = size_t(-instructionOffset);
        std::vector<uint16_t> earlier = InstructionsBefore(uint16_t(start), before);
        addresses.assign(before - earlier.size(), -1);
        addresses.insert(addresses.end(), earlier.begin(), earlier.end());
    } else {
        skip = size_t(instructionOffset);
    }
    // With a negative offset, skip is 0 and instructions from start follow the earlier ones;
    // otherwise the first skip decoded instructions are passed over.
    if (addresses.size() < size_t(count)) {
        std::vector<uint16_t> later = InstructionsFrom(uint16_t(start), skip + size_t(count));
        for (size_t i = skip; i < later.size(); ++i) addresses.push_back(later[i]);
    }
    // Cuts the list to count, or fills it up with -2 rows that lie past the end of memory.
    addresses.resize(size_t(count), -2);

    std::shared_ptr<const DebugInfo> info = CurrentDebugInfo();
    Json instructions = Json::array();
    for (int64_t address : addresses) {
        if (address < 0) {
            instructions.push_back({{"address", address == -1 ? "0x0" : "0x10000"},
                                    {"instruction", ""},
                                    {"presentationHint", "invalid"}});
            continue;
        }
        char text[128];
        uint8_t length = FormatInstructionText(uint16_t(address), text);
        std::string bytes;
        for (unsigned k = 0; k < length; ++k) {
            if (k) bytes += ' ';
            // The byte address wraps to 16 bits, so an instruction at FFFF shows its later bytes
            // from 0000 on.
            bytes += Hex2(memoryImage[uint16_t(address + k)]);
        }
        Json instruction = {{"address", Reference(uint16_t(address))},
                            {"instructionBytes", bytes},
                            {"instruction", Utf8FromSystem(text)}};
        // The symbol is given only when LabelAt finds a label at this exact address.
        if (const char* name = LabelAt(uint16_t(address))) instruction["symbol"] = name;
        const ListingLine* entry = info ? info->listing.LineAt(uint16_t(address)) : nullptr;
        // Location and line are given only when the listing line found starts at this very
        // address.
        if (entry && entry->address == address) {
            uint32_t sourceLine = info->listing.SourceLineOf(*entry);
            bool inSource = sourceLine != 0 && !info->sourcePath.empty();
            const std::string& path = inSource ? info->sourcePath : info->listingPath;
            instruction["location"] = {{"name", path.substr(path.find_last_of('/') + 1)}, {"path", path}};
            int64_t line = inSource ? sourceLine : entry->line;
            instruction["line"] = session->linesStartAt1 ? line : line - 1;
        }
        instructions.push_back(instruction);
    }
    Respond(request, {{"instructions", instructions}});
    return Outcome::Stay;
}

// A watch or hover: a register's value, or the address of a label.
Outcome EvaluateValue(const Json& request, const std::string& expression) {
    // The expression is upper-cased, ASCII letters only, so "hl" matches the row HL.
    std::string upper;
    for (char c : expression) upper += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Only the main and alternate register rows are searched, not the flag rows.
    for (int reference : {kRegisters, kAlternateRegisters})
        for (const Variable& variable : VariablesOf(reference))
            if (upper == variable.name) {
                Json body = {{"result", variable.value()}, {"variablesReference", variable.children}};
                if (variable.isAddress) body["memoryReference"] = "0x" + variable.value().substr(0, 4);
                Respond(request, body);
                return Outcome::Stay;
            }
    uint16_t address;
    // Otherwise the text is read as a hex number or a label and answered with its address.
    if (ResolveAddress(expression, &address)) {
        Respond(request, {{"result", Hex4(address)}, {"variablesReference", 0}, {"memoryReference", Reference(address)}});
        return Outcome::Stay;
    }
    RespondError(request, "Unbekannt: " + expression);
    return Outcome::Stay;
}

Outcome Evaluate(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    std::string expression = StringArgument(arguments, "expression");
    std::string context = StringArgument(arguments, "context", "repl");
    // Value contexts never run a command. All other contexts, including repl, the default, run the
    // text as a debugger command.
    if (context == "hover" || context == "watch" || context == "variables" || context == "clipboard")
        return EvaluateValue(request, expression);
    // Text over 255 characters is refused before any command runs.
    if (expression.size() > 255) {
        RespondError(request, "Die Zeile ist l\u00E4nger als 255 Zeichen");
        return Outcome::Stay;
    }
    // A debugger command, as typed at the prompt; its output is the answer.
    DebugResult result;
    std::string output = RunCaptured(expression, &result);
    Json response = Response(request, true);
    response["body"] = {{"result", output}, {"variablesReference", 0}};
    // A command that lets the program go on keeps its answer for Resume. Resume sends it, followed
    // by a continued event, once the program runs.
    if (result == kDebugResume) {
        session->resumeResponse = response;
        session->announceContinued = true;
        return Outcome::Resume;
    }
    Send(response);
    // Quit ends the session; any other result keeps the debugger waiting for the next request.
    return result == kDebugQuit ? Outcome::Quit : Outcome::Stay;
}

// continue, next (P), stepIn (T), stepOut (to the return address on the
// stack); the answer goes out once the program runs.
Outcome Step(const Json& request, const std::string& command) {
    // Each command is run through the debugger, and the answer is stored for Resume to send once
    // the program is running again.
    Json body;
    if (command == "continue") {
        body = {{"allThreadsContinued", true}};
        RunDebugCommandLine("G");
    } else if (command == "next") {
        RunDebugCommandLine("P");
    } else if (command == "stepIn") {
        RunDebugCommandLine("T");
    } else {
        // stepOut reads the return address at SP and remembers SP. SessionNextCommand uses both to
        // go on again when that address is reached with SP at or below the remembered value, that
        // is, by a deeper call.
        session->steppingOut = true;
        session->stepOutTarget = ReadWord(cpuRegisters.SP);
        session->stepOutStack = cpuRegisters.SP;
        RunDebugCommandLine(("G ," + Hex4(session->stepOutTarget)).c_str());
    }
    Json response = Response(request, true);
    // Only continue carries a body.
    if (!body.is_null()) response["body"] = body;
    session->resumeResponse = response;
    return Outcome::Resume;
}

}  // namespace

// Runs one queued request on the main line and tells the debugger's loop whether to stay stopped,
// resume or quit. Argument errors and JSON errors become error answers.
Outcome HandleOnMainLine(const Json& request) {
    const std::string command = request["command"].get<std::string>();
    try {
        // configured is set under the lock because SessionNextCommand's entry wait reads it there
        // to decide when the program may start.
        if (command == "configurationDone") {
            {
                std::lock_guard<std::mutex> hold(session->lock);
                session->configured = true;
            }
            Respond(request);
            return Outcome::Stay;
        }
        if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut")
            return Step(request, command);
        if (command == "stackTrace") return StackTrace(request);
        if (command == "scopes") return Scopes(request);
        if (command == "variables") return Variables(request);
        if (command == "setVariable") return SetVariable(request);
        if (command == "readMemory") return ReadMemory(request);
        if (command == "writeMemory") return WriteMemory(request);
        if (command == "disassemble") return Disassemble(request);
        if (command == "evaluate") return Evaluate(request);
        // Of the commands NeedsMainLine queues, only source reaches this point.
        RespondError(request, "Quelltexte gibt es nur als Dateien (path)");  // source
    } catch (const ArgumentError& fault) {
        RespondError(request, fault.message);
    } catch (const Json::exception& fault) {
        RespondError(request, std::string("Falsche Argumente: ") + fault.what());
    }
    return Outcome::Stay;
}

}  // namespace dap
