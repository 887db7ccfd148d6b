// The reader of assembler listings in the layout of ASM and MAC, their
// alignment with the source file, and the lookups between addresses and
// lines.
#include <algorithm>

#include "symbols/symbols.h"

namespace {

constexpr size_t kTextColumn = 16;
constexpr size_t kMaxBytesShown = 5;
// How many source lines the alignment looks ahead for a listing line
// (lines a listing leaves out: conditional parts, lines after LIST OFF).
constexpr size_t kAlignmentReach = 16;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The lines of a text file up to Ctrl-Z, without their ends.
std::vector<std::string_view> SplitLines(std::string_view text) {
    size_t end = text.find('\x1A');
    if (end != std::string_view::npos) text = text.substr(0, end);
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t stop = text.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = text.size();
        lines.push_back(text.substr(at, stop - at));
        at = stop;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n' && (at == stop || text[at - 1] == '\r')) ++at;
    }
    return lines;
}

// Tabs expanded to columns of eight, trailing blanks dropped: the listing
// starts its text at column 16, so tab stops fall alike in both files.
std::string Normalised(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            do out += ' ';
            while (out.size() % 8 != 0);
        } else {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\f')) out.pop_back();
    return out;
}

bool ReadListingLine(std::string_view text, uint32_t number, ListingLine* entry) {
    // A page break or an empty line carries nothing.
    while (!text.empty() && text.front() == '\f') text.remove_prefix(1);
    if (text.empty()) return false;
    *entry = ListingLine{};
    entry->line = number;
    unsigned value = 0;
    bool addressField = text.size() >= 5;
    for (size_t i = 1; addressField && i <= 4; ++i) {
        int digit = HexValue(text[i]);
        if (digit < 0) addressField = false;
        value = value * 16 + unsigned(digit);
    }
    bool equate = text.size() > 6 && text[6] == '=';
    entry->address = uint16_t(value);
    entry->hasAddress = addressField && !equate;
    if (entry->hasAddress) {
        for (size_t at = 6; at + 1 < text.size() && at + 1 < kTextColumn && entry->byteCount < kMaxBytesShown;
             at += 2) {
            int high = HexValue(text[at]), low = HexValue(text[at + 1]);
            if (high < 0 || low < 0) break;
            entry->bytes[entry->byteCount++] = uint8_t(high * 16 + low);
        }
    }
    if (text.size() > kTextColumn) entry->text = std::string(text.substr(kTextColumn));
    return true;
}

}  // namespace

Listing ReadListing(std::string_view text) {
    Listing listing;
    std::vector<std::string_view> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        ListingLine entry;
        if (ReadListingLine(lines[i], uint32_t(i + 1), &entry)) listing.MutableLines().push_back(std::move(entry));
    }
    listing.Reindex();
    return listing;
}

void Listing::Reindex() {
    byAddress_.clear();
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].hasAddress) byAddress_.push_back(i);
    std::stable_sort(byAddress_.begin(), byAddress_.end(),
                     [&](size_t a, size_t b) { return lines_[a].address < lines_[b].address; });
}

const ListingLine* Listing::LineAt(uint16_t address) const {
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                                  [&](uint16_t wanted, size_t index) { return wanted < lines_[index].address; });
    if (after == byAddress_.begin()) return nullptr;
    const ListingLine& below = lines_[*std::prev(after)];
    if (below.byteCount == 0) return nullptr;
    // Fewer bytes than a line can show are all of them; five may be the
    // start of more, which then reach up to the next line with an address.
    if (below.byteCount < kMaxBytesShown && address - below.address >= below.byteCount) return nullptr;
    return &below;
}

const ListingLine* Listing::CodeLineFrom(uint32_t line, bool inSource) const {
    size_t i = 0;
    while (i < lines_.size() && (inSource ? lines_[i].sourceLine < line : lines_[i].line < line)) ++i;
    for (; i < lines_.size(); ++i)
        if (lines_[i].byteCount > 0) return &lines_[i];
    return nullptr;
}

uint32_t Listing::SourceLineOf(const ListingLine& entry) const {
    for (size_t i = size_t(&entry - lines_.data()) + 1; i-- > 0;)
        if (lines_[i].sourceLine != 0) return lines_[i].sourceLine;
    return 0;
}

bool Listing::HasSource() const {
    for (const ListingLine& entry : lines_)
        if (entry.sourceLine != 0) return true;
    return false;
}

bool AlignSource(std::string_view sourceText, Listing* listing) {
    std::vector<std::string_view> sourceLines = SplitLines(sourceText);
    std::vector<std::string> source;
    source.reserve(sourceLines.size());
    for (std::string_view line : sourceLines) source.push_back(Normalised(line));

    std::vector<uint32_t> found(listing->Lines().size(), 0);
    size_t next = 0;
    unsigned codeLines = 0, codeFound = 0;
    for (size_t i = 0; i < listing->Lines().size(); ++i) {
        const ListingLine& entry = listing->Lines()[i];
        std::string text = Normalised(entry.text);
        if (entry.byteCount > 0) ++codeLines;
        for (size_t j = next; j < source.size() && j < next + kAlignmentReach; ++j) {
            if (source[j] != text) continue;
            found[i] = uint32_t(j + 1);
            next = j + 1;
            if (entry.byteCount > 0) ++codeFound;
            break;
        }
    }
    if (codeFound == 0 || codeFound * 2 < codeLines) return false;
    for (size_t i = 0; i < found.size(); ++i) listing->MutableLines()[i].sourceLine = found[i];
    return true;
}

unsigned CountMismatchedLines(const Listing& listing, const uint8_t* memory) {
    unsigned mismatched = 0;
    for (const ListingLine& entry : listing.Lines()) {
        for (unsigned i = 0; i < entry.byteCount; ++i) {
            if (memory[uint16_t(entry.address + i)] != entry.bytes[i]) {
                ++mismatched;
                break;
            }
        }
    }
    return mismatched;
}
