// The symbol table and the reader of symbol files ("hhhh NAME" pairs).
#include <algorithm>
#include <unordered_map>

#include "symbols/symbols.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names are printable ASCII without blanks.
bool IsNameCharacter(char c) { return c > ' ' && c < 0x7F; }

// One line of pairs into pairs; false when the line is not made of them.
bool ReadPairs(std::string_view line, std::vector<std::pair<uint16_t, std::string_view>>* pairs) {
    size_t at = 0;
    // Skips blanks, then returns the next run of non-blanks, or an empty view at the end of the
    // line; at is left just after the word.
    auto word = [&]() {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        return line.substr(start, at - start);
    };
    for (;;) {
        std::string_view address = word();
        // A line that is empty, all blanks, or fully read is accepted, so "0100 START 0103 LOOP"
        // gives two pairs.
        if (address.empty()) return true;
        // The address must have exactly four digits, so "100 START" rejects the whole line. Pairs
        // already pushed stay in pairs, and the caller discards them on false.
        if (address.size() != 4) return false;
        unsigned value = 0;
        for (char c : address) {
            int digit = HexValue(c);
            if (digit < 0) return false;
            value = value * 16 + unsigned(digit);
        }
        std::string_view name = word();
        // An address with no name after it, as in "0100", rejects the line.
        if (name.empty()) return false;
        for (char c : name)
            if (!IsNameCharacter(c)) return false;
        pairs->emplace_back(uint16_t(value), name);
    }
}

}  // namespace

void SymbolTable::Add(std::vector<Symbol> symbols) {
    // A later name replaces an earlier one of the same spelling (in either
    // case), also among the new ones.
    std::unordered_map<std::string, size_t> latest;
    // A name's identity is its upper-cased spelling, both in latest and in byName_.
    auto key = [](const std::string& name) {
        std::string upper = name;
        for (char& c : upper) c = Upper(c);
        return upper;
    };
    for (Symbol& symbol : symbols) {
        // Names are cut before keying, so two names that agree in their first kMaxSymbolName
        // characters count as one.
        if (symbol.name.size() > kMaxSymbolName) symbol.name.resize(kMaxSymbolName);
    }
    // Later indices overwrite earlier ones, so among the new names with one spelling only the last
    // survives.
    for (size_t i = 0; i < symbols.size(); ++i) latest[key(symbols[i].name)] = i;
    std::vector<Symbol> merged;
    merged.reserve(byAddress_.size() + latest.size());
    for (Symbol& old : byAddress_)
        if (!latest.count(key(old.name))) merged.push_back(std::move(old));
    for (size_t i = 0; i < symbols.size(); ++i)
        if (latest[key(symbols[i].name)] == i) merged.push_back(std::move(symbols[i]));
    // The sort is stable, so at one address old names stay ahead of new ones and new ones keep
    // their input order; NamesAt and NameAt rely on this.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    byAddress_ = std::move(merged);
    byName_.clear();
    // Rebuilt because the sort moved every index; each key is unique by now, so emplace never
    // meets an existing one.
    for (size_t i = 0; i < byAddress_.size(); ++i) byName_.emplace(key(byAddress_[i].name), i);
}

std::vector<const Symbol*> SymbolTable::NamesAt(uint16_t address) const {
    std::vector<const Symbol*> names;
    auto first = std::lower_bound(byAddress_.begin(), byAddress_.end(), address,
                                  [](const Symbol& symbol, uint16_t wanted) { return symbol.address < wanted; });
    for (; first != byAddress_.end() && first->address == address; ++first) names.push_back(&*first);
    return names;
}

const Symbol* SymbolTable::NameAt(uint16_t address) const {
    auto first = std::lower_bound(byAddress_.begin(), byAddress_.end(), address,
                                  [](const Symbol& symbol, uint16_t wanted) { return symbol.address < wanted; });
    return first != byAddress_.end() && first->address == address ? &*first : nullptr;
}

const Symbol* SymbolTable::Nearest(uint16_t address, uint16_t reach) const {
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                                  [](uint16_t wanted, const Symbol& symbol) { return wanted < symbol.address; });
    if (after == byAddress_.begin()) return nullptr;
    uint16_t below = std::prev(after)->address;
    // Both operands are promoted to int and below never exceeds address, so the difference is the
    // distance: with START at 0100, address 0103 gives 3.
    if (address - below > reach) return nullptr;
    // The first name of that address.
    return NameAt(below);
}

const Symbol* SymbolTable::Find(std::string_view name) const {
    std::string upper(name);
    for (char& c : upper) c = Upper(c);
    auto found = byName_.find(upper);
    return found == byName_.end() ? nullptr : &byAddress_[found->second];
}

SymbolFileSummary ReadSymbolFile(std::string_view text, uint16_t offset, SymbolTable* table) {
    SymbolFileSummary summary;
    size_t end = text.find('\x1A');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::vector<std::pair<uint16_t, std::string_view>> pairs;
    std::vector<Symbol> symbols;
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = text.size();
        std::string_view line = text.substr(at, stop - at);
        at = stop;
        if (at < text.size() && text[at] == '\r') ++at;
        // An LF right at the line end, or right after its CR, belongs to the same line end, so CR
        // LF, LF and CR each end exactly one line.
        if (at < text.size() && text[at] == '\n' && (at == stop || text[at - 1] == '\r')) ++at;
        pairs.clear();
        // A rejected line contributes none of its pairs, not even those read before the bad word.
        if (!ReadPairs(line, &pairs)) {
            ++summary.unreadableLines;
            continue;
        }
        // The sum wraps in uint16_t: 0xF000 with offset 0x2000 gives 0x1000.
        for (const auto& [address, name] : pairs) symbols.push_back(Symbol{uint16_t(address + offset), std::string(name)});
    }
    summary.added = unsigned(symbols.size());
    // All lines go in one Add, so the table is sorted and indexed once per file.
    table->Add(std::move(symbols));
    return summary;
}
