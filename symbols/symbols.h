// Names and source lines of a program: the symbol file (NAME.SYM) and the
// assembler listing (NAME.PRN) found beside NAME.COM, read into tables the
// debugger and the debug adapter look addresses up in.
//
// Reading is separate from loading: ReadSymbolFile, ReadListing and
// AlignSource take the file's text and never fail (what they cannot read
// they count and skip); the loaders below fetch the files through the host
// layer, so only files inside the drive folders are read.
//
//   SymbolTable table;
//   SymbolFileSummary summary = ReadSymbolFile(text, 0, &table);
//   const Symbol* near = table.Nearest(0x0103, kLabelReach);  // START, +3
//
// The current program's tables are one immutable record (DebugInfo) that is
// replaced as a whole; CurrentDebugInfo hands out a shared reference, so a
// thread of its own (the debug adapter's reader) may look things up while
// the debugger loads another file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ----------------------------------------------------------------- symbols ---

struct Symbol {
    uint16_t address;
    std::string name;  // as written, at most kMaxSymbolName characters
};

constexpr size_t kMaxSymbolName = 31;
// How far below an address a label still names it (label+offset).
constexpr uint16_t kLabelReach = 0x1000;

class SymbolTable {
public:
    // Adds names; a name given again (in either case) moves to its new
    // address. Names longer than kMaxSymbolName are cut there.
    void Add(std::vector<Symbol> symbols);
    bool Empty() const { return byAddress_.empty(); }
    size_t Size() const { return byAddress_.size(); }
    // The names at address, in the order they were added.
    std::vector<const Symbol*> NamesAt(uint16_t address) const;
    // The first name at address, or nullptr.
    const Symbol* NameAt(uint16_t address) const;
    // The nearest name at or below address no further than reach, or nullptr.
    const Symbol* Nearest(uint16_t address, uint16_t reach) const;
    // By name without regard to case.
    const Symbol* Find(std::string_view name) const;
    const std::vector<Symbol>& All() const { return byAddress_; }

private:
    std::vector<Symbol> byAddress_;  // sorted by address, then by order added
    std::unordered_map<std::string, size_t> byName_;  // upper-case name -> index
};

struct SymbolFileSummary {
    unsigned added = 0;
    unsigned unreadableLines = 0;
};

// Lines of "hhhh NAME" pairs (four hexadecimal digits, blanks or tabs, a
// name; several pairs on a line), ended by CR LF, LF or CR; Ctrl-Z ends the
// file. offset is added to every address (modulo 10000h). A line that is
// not made of such pairs is skipped as a whole and counted; empty lines
// are passed over.
SymbolFileSummary ReadSymbolFile(std::string_view text, uint16_t offset, SymbolTable* table);

// ----------------------------------------------------------------- listing ---

// One line of an assembler listing in the layout ASM and MAC write: an error
// letter in column 0, the address (or an EQU's value) in columns 1-4, "="
// for EQU or up to five bytes as hexadecimal pairs in columns 6-15, and the
// source text from column 16 on.
struct ListingLine {
    uint32_t line;          // line number in the listing file, from 1
    uint32_t sourceLine;    // line number in the source file, 0 when none
    uint16_t address;
    bool hasAddress;        // an address of code or data (not an EQU value)
    uint8_t byteCount;      // bytes shown (0-5)
    uint8_t bytes[5];
    std::string text;       // the source text part
};

class Listing {
public:
    bool Empty() const { return lines_.empty(); }
    const std::vector<ListingLine>& Lines() const { return lines_; }
    // After a change of the lines' addresses, Reindex.
    std::vector<ListingLine>& MutableLines() { return lines_; }
    void Reindex();

    // The line whose code or data covers address, or nullptr: the last line
    // with an address at or below it, when that line has bytes and address
    // lies within them (five bytes shown may be the start of more: then up
    // to the next line with an address).
    const ListingLine* LineAt(uint16_t address) const;
    // The first line with bytes at line number `line` or after it (listing
    // line numbers, or source line numbers when `inSource`), or nullptr.
    const ListingLine* CodeLineFrom(uint32_t line, bool inSource) const;
    // The source line number of the listing line, or of the nearest line
    // above it that has one (lines a macro expansion added); 0 when none.
    uint32_t SourceLineOf(const ListingLine& entry) const;
    bool HasSource() const;

private:
    std::vector<ListingLine> lines_;  // in listing order
    std::vector<size_t> byAddress_;   // lines with an address, sorted by it
};

// Reads the listing's lines (lines that carry nothing, such as the empty
// lines at the head of the file, are left out). Never fails.
Listing ReadListing(std::string_view text);

// Gives each listing line the number of the source line it shows, matching
// their texts in order (tabs expanded, trailing blanks ignored; source lines
// the listing leaves out are passed over). Returns false, changing nothing,
// when fewer than half of the listing's code lines find their source line:
// the source file is not the one the listing was made from.
bool AlignSource(std::string_view sourceText, Listing* listing);

// Listing lines whose bytes differ from memory (a listing of another build).
unsigned CountMismatchedLines(const Listing& listing, const uint8_t* memory);

// -------------------------------------------------- the current program ---

struct DebugInfo {
    SymbolTable symbols;
    Listing listing;
    // Where the listing and its source file are: system paths ("A:\HELLO.PRN")
    // for messages, Linux paths for the editor; empty when there is none.
    std::string listingName, listingPath;
    std::string sourceName, sourcePath;
};

std::shared_ptr<const DebugInfo> CurrentDebugInfo();
void SetCurrentDebugInfo(std::shared_ptr<const DebugInfo> info);

// Messages of the loaders (code page 850, without line end).
using LoadMessages = std::vector<std::string>;

// At a program start: forgets the last program's tables and reads
// NAME.SYM, NAME.PRN and the listing's source (NAME.ASM, NAME.MAC, NAME.Z80)
// beside the program file (its system path), the listing checked against
// the loaded memory. Missing files are no fault.
void LoadProgramDebugInfo(const char* programPath, const uint8_t* memory, LoadMessages* messages);

// The debugger's command: adds a symbol file's names, or (for a file whose
// extension is PRN) takes a listing, with offset added to its addresses.
// Returns 0 or the host's error number for the file.
uint16_t LoadDebugFile(const char* path, uint16_t offset, const uint8_t* memory, LoadMessages* messages);
