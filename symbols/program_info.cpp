// The current program's tables and the loaders that fill them from the
// files beside the program, read through the host layer.
#include <cstring>
#include <mutex>

#include "host/host.h"
#include "symbols/symbols.h"

namespace {

// Taken by every read and every replacement of current, so a lookup thread and a loader never
// touch the shared_ptr at the same time.
std::mutex currentLock;
// The record in use, or null when there are no tables. It is only ever replaced as a whole, never
// changed in place, so a reader holding an older pointer keeps a consistent record.
std::shared_ptr<const DebugInfo> current;

// Symbol files and listings are small; a larger file is read this far.
constexpr size_t kMaxFileSize = 1 << 20;

// The whole file (up to kMaxFileSize) or the host's error number.
uint16_t ReadWholeFile(const std::string& path, std::string* text) {
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET error = DosOpen(path.c_str(), &handle, &action, 0, FILE_NORMAL,
                           OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                           OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT);
    if (error != NO_ERROR) return error;
    text->clear();
    char buffer[32768];
    // Reads 32 KB at a time until the file ends or the limit is reached. The last piece may
    // overshoot, and the resize after the loop trims it.
    while (text->size() < kMaxFileSize) {
        uint16_t got = 0;
        error = DosRead(handle, buffer, sizeof buffer, &got);
        // A read error ends the loop and is returned, with the text read so far left in text.
        if (error != NO_ERROR || got == 0) break;
        text->append(buffer, got);
    }
    DosClose(handle);
    if (text->size() > kMaxFileSize) text->resize(kMaxFileSize);
    return error;
}

// The part of a system path after its directory ("A:\SUB\HELLO.SYM" ->
// "HELLO.SYM"), for messages.
std::string FileNameOf(const std::string& path) {
    // A drive colon also counts as a separator, so "A:HELLO.SYM" gives "HELLO.SYM" as well.
    size_t split = path.find_last_of("\\:/");
    return split == std::string::npos ? path : path.substr(split + 1);
}

// The path with its extension (if any) replaced.
std::string WithExtension(const std::string& path, const char* extension) {
    size_t split = path.find_last_of("\\:/");
    size_t dot = path.find_last_of('.');
    // A dot counts only after the last separator: "A:\SUB.D\HELLO" with ".SYM" gives
    // "A:\SUB.D\HELLO.SYM", and "A:\HELLO.COM" gives "A:\HELLO.SYM".
    std::string stem = (dot != std::string::npos && (split == std::string::npos || dot > split)) ? path.substr(0, dot)
                                                                                                 : path;
    return stem + extension;
}

std::string LinuxPathOf(const std::string& systemPath) {
    char linuxPath[4096];
    if (HostPathOf(systemPath.c_str(), linuxPath, sizeof linuxPath) != NO_ERROR) return {};
    return linuxPath;
}

std::string Counted(unsigned count, const char* text) {
    return std::to_string(count) + text;
}

unsigned ReadSymbolsInto(const std::string& path, const std::string& text, uint16_t offset, DebugInfo* info,
                         LoadMessages* messages) {
    // Returns the number of pairs read, not how much the table grew, because a repeated name or
    // one that replaces an existing entry still counts.
    SymbolFileSummary summary = ReadSymbolFile(text, offset, &info->symbols);
    if (summary.unreadableLines != 0)
        messages->push_back(Counted(summary.unreadableLines, " unlesbare Zeile(n) in ") + FileNameOf(path) +
                            " \x81" "bersprungen");
    return summary.added;
}

// The listing, checked against memory, and its source file beside it.
void ReadListingInto(const std::string& path, const std::string& text, uint16_t offset, const uint8_t* memory,
                     DebugInfo* info, LoadMessages* messages) {
    Listing listing = ReadListing(text);
    // Only lines with an address move, and EQU values stay as they are. The uint16_t cast wraps,
    // so 0xF000 with offset 0x2000 becomes 0x1000; this can change the address order, which is why
    // Reindex follows.
    if (offset != 0) {
        for (ListingLine& entry : listing.MutableLines())
            if (entry.hasAddress) entry.address = uint16_t(entry.address + offset);
        listing.Reindex();
    }
    // A mismatch only adds a warning; the listing is still taken.
    if (CountMismatchedLines(listing, memory) != 0)
        messages->push_back(FileNameOf(path) + " passt nicht zum geladenen Programm");
    info->listing = std::move(listing);
    info->listingName = path;
    info->listingPath = LinuxPathOf(path);
    // LoadDebugFile works on a copy of the current record, so without this the previous listing's
    // source would stay paired with the new listing.
    info->sourceName.clear();
    info->sourcePath.clear();
    // The first extension whose file can be read decides. If HELLO.ASM exists but does not align,
    // the loop stops with a message and HELLO.MAC is never tried.
    for (const char* extension : {".ASM", ".MAC", ".Z80"}) {
        std::string sourceName = WithExtension(path, extension);
        std::string source;
        if (ReadWholeFile(sourceName, &source) != NO_ERROR) continue;
        if (!AlignSource(source, &info->listing)) {
            messages->push_back(FileNameOf(sourceName) + " passt nicht zu " + FileNameOf(path));
            break;
        }
        info->sourceName = sourceName;
        info->sourcePath = LinuxPathOf(sourceName);
        break;
    }
}

bool HasExtension(const std::string& path, const char* extension) {
    size_t length = std::strlen(extension);
    if (path.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        // The tail is upper-cased and compared with extension as given, so extension must be upper
        // case; "hello.prn" matches ".PRN".
        char c = path[path.size() - length + i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != extension[i]) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const DebugInfo> CurrentDebugInfo() {
    std::lock_guard<std::mutex> hold(currentLock);
    return current;
}

void SetCurrentDebugInfo(std::shared_ptr<const DebugInfo> info) {
    std::lock_guard<std::mutex> hold(currentLock);
    current = std::move(info);
}

void LoadProgramDebugInfo(const char* programPath, const uint8_t* memory, LoadMessages* messages) {
    // This is a fresh record, not a copy, so the last program's names and listing are dropped even
    // when no file is found.
    auto info = std::make_shared<DebugInfo>();
    std::string text;
    std::string symbolPath = WithExtension(programPath, ".SYM");
    if (ReadWholeFile(symbolPath, &text) == NO_ERROR) ReadSymbolsInto(symbolPath, text, 0, info.get(), messages);
    std::string listingPath = WithExtension(programPath, ".PRN");
    if (ReadWholeFile(listingPath, &text) == NO_ERROR)
        ReadListingInto(listingPath, text, 0, memory, info.get(), messages);
    bool empty = info->symbols.Empty() && info->listing.Empty();
    // With neither symbols nor a listing, the current record becomes null rather than an empty
    // record.
    SetCurrentDebugInfo(empty ? nullptr : std::move(info));
}

uint16_t LoadDebugFile(const char* path, uint16_t offset, const uint8_t* memory, LoadMessages* messages) {
    std::string text;
    if (uint16_t error = ReadWholeFile(path, &text)) return error;
    std::shared_ptr<const DebugInfo> loaded = CurrentDebugInfo();
    // Builds on a copy of the current record, so earlier loads add up and readers holding the old
    // pointer are left undisturbed.
    auto info = loaded ? std::make_shared<DebugInfo>(*loaded) : std::make_shared<DebugInfo>();
    // Only a PRN extension, in any case, selects the listing reader; every other file is read as a
    // symbol file.
    if (HasExtension(path, ".PRN")) {
        ReadListingInto(path, text, offset, memory, info.get(), messages);
    } else {
        unsigned added = ReadSymbolsInto(path, text, offset, info.get(), messages);
        messages->push_back(Counted(added, " Symbol(e) geladen"));
    }
    SetCurrentDebugInfo(std::move(info));
    return 0;
}
