// The cpmtools disk definitions: "diskdef NAME", keyword lines, "end" (or
// the next "diskdef"). '#' starts a comment anywhere on a line. Keywords are read without regard
// to case; ones this system does not need (datarate, fm) are skipped.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "disks/disks.h"

namespace disks {
namespace {

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The words of a line: runs of characters other than white space.
std::vector<std::string> WordsOf(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at > start) words.emplace_back(line.substr(start, at - start));
    }
    return words;
}

bool ParseNumber(const std::string& text, uint64_t* value, std::string* suffix) {
    size_t at = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == 0 || at > 12) return false;
    *value = std::strtoull(text.substr(0, at).c_str(), nullptr, 10);
    if (suffix) *suffix = text.substr(at);
    else if (at != text.size()) return false;
    return true;
}

// cpmtools' skew: each logical sector lies skew sectors after the one
// before it, moved on to the next free one when that is taken.
std::vector<uint32_t> SkewTable(uint32_t skew, uint32_t sectors) {
    std::vector<uint32_t> table(sectors);
    std::vector<bool> taken(sectors, false);
    uint32_t next = 0;
    for (uint32_t i = 0; i < sectors; ++i) {
        while (taken[next]) next = (next + 1) % sectors;
        table[i] = next;
        taken[next] = true;
        next = (next + skew) % sectors;
    }
    return table;
}

// Collects one definition while its lines are read. Any number that cannot be read sets bad, and
// Finish then drops the whole definition.
struct Pending {
    DiskFormat format;
    uint32_t skew = 0;
    uint64_t offset = 0;
    std::string offsetUnit;
    bool bad = false;
};

// The values that need the others (offset in tracks, the skew table) and
// the checks of a finished definition.
bool Finish(Pending& pending, DiskFormat* out) {
    DiskFormat& format = pending.format;
    if (pending.bad || format.name.empty() || format.tracks == 0 || format.sectorsPerTrack == 0 ||
        format.sectorsPerTrack > 65535 || format.sectorLength == 0 || format.maxDirectory == 0)
        return false;
    std::string unit = pending.offsetUnit;
    for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The offset's suffix picks its unit. For example, "2trk" with 26 sectors of 128 bytes gives 2
    // × 26 × 128 = 6656 bytes, and "1k" gives 1024. Any other suffix rejects the definition.
    if (unit.empty()) format.offset = pending.offset;
    else if (unit == "trk") format.offset = pending.offset * format.sectorsPerTrack * format.sectorLength;
    else if (unit == "k" || unit == "kb") format.offset = pending.offset * 1024;
    else if (unit == "m" || unit == "mb") format.offset = pending.offset * 1024 * 1024;
    else return false;
    // A skew of 0 or 1 builds no table, which leaves the sectors in their order. An explicit
    // skewtab takes precedence over skew.
    if (format.skewTable.empty() && pending.skew > 1) format.skewTable = SkewTable(pending.skew, format.sectorsPerTrack);
    if (!format.skewTable.empty()) {
        // Each sector of the track needs exactly one table entry, and each entry must name an
        // existing sector.
        if (format.skewTable.size() != format.sectorsPerTrack) return false;
        for (uint32_t sector : format.skewTable)
            if (sector >= format.sectorsPerTrack) return false;
    }
    *out = format;
    return true;
}

}  // namespace

std::vector<DiskFormat> ParseDiskDefinitions(std::string_view text) {
    std::vector<DiskFormat> formats;
    bool inside = false;
    Pending pending;
    // Steps from newline to newline. The last line needs no newline, because npos is replaced by
    // the text's end.
    for (size_t lineStart = 0; lineStart < text.size();) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::vector<std::string> words = WordsOf(line);
        if (words.empty()) continue;
        const std::string& keyword = words[0];
        // Only the second word is the value, and later words count only for skewtab. A keyword
        // with no value gets an empty string, which ParseNumber refuses.
        std::string value = words.size() > 1 ? words[1] : std::string();
        if (SameWord(keyword, "diskdef")) {
            // A definition whose "end" is missing (commented out) ends here.
            DiskFormat format;
            // A definition still open is finished and kept if valid, whether or not its "end"
            // came. One still open when the text ends is not added.
            if (inside && Finish(pending, &format)) formats.push_back(format);
            inside = true;
            pending = Pending{};
            pending.format.name = value;
            continue;
        }
        // Lines outside a definition are ignored.
        if (!inside) continue;
        if (SameWord(keyword, "end")) {
            DiskFormat format;
            if (Finish(pending, &format)) formats.push_back(format);
            inside = false;
            continue;
        }
        DiskFormat& format = pending.format;
        uint64_t number = 0;
        // A value that is not a plain decimal number, or does not fit in 32 bits, marks the
        // definition bad.
        auto count = [&](uint32_t* field) {
            if (ParseNumber(value, &number, nullptr) && number <= 0xFFFFFFFFu) *field = uint32_t(number);
            else pending.bad = true;
        };
        // Keywords not listed here fall through and are ignored.
        if (SameWord(keyword, "seclen")) count(&format.sectorLength);
        else if (SameWord(keyword, "tracks")) count(&format.tracks);
        else if (SameWord(keyword, "sectrk")) count(&format.sectorsPerTrack);
        else if (SameWord(keyword, "blocksize")) count(&format.blockSize);
        else if (SameWord(keyword, "maxdir")) count(&format.maxDirectory);
        else if (SameWord(keyword, "dirblks")) count(&format.directoryBlocks);
        else if (SameWord(keyword, "boottrk")) count(&format.bootTracks);
        else if (SameWord(keyword, "logicalextents")) count(&format.logicalExtents);
        else if (SameWord(keyword, "skew")) count(&pending.skew);
        else if (SameWord(keyword, "os")) format.os = value;
        else if (SameWord(keyword, "libdsk:format")) format.libdskFormat = value;
        else if (SameWord(keyword, "sides")) format.sides = value;
        else if (SameWord(keyword, "offset")) {
            if (!ParseNumber(value, &pending.offset, &pending.offsetUnit)) pending.bad = true;
        } else if (SameWord(keyword, "skewtab")) {
            std::string rest;  // "0, 6, 12" with blanks
            // Joining the words drops the blanks, so "0, 6, 12" becomes "0,6,12" before it is
            // split at the commas. An empty item, such as between two commas, marks the definition
            // bad.
            for (size_t i = 1; i < words.size(); ++i) rest += words[i];
            for (size_t start = 0; start < rest.size();) {
                size_t comma = rest.find(',', start);
                if (comma == std::string::npos) comma = rest.size();
                if (!ParseNumber(rest.substr(start, comma - start), &number, nullptr) || number > 0xFFFF)
                    pending.bad = true;
                else
                    format.skewTable.push_back(uint32_t(number));
                start = comma + 1;
            }
        }
    }
    return formats;
}

// Reads the whole file, then takes the first definition whose name matches exactly, case included.
// If read fails partway, parsing uses the text read so far.
bool FindDiskFormat(const std::string& path, const std::string& name, DiskFormat* format, std::string* error) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[8192];
        for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
        close(fd);
    }
    if (fd < 0) {
        *error = "die Formatliste " + path + " fehlt (Paket cpmtools)";
        return false;
    }
    for (const DiskFormat& candidate : ParseDiskDefinitions(text)) {
        if (candidate.name == name) {
            *format = candidate;
            return true;
        }
    }
    *error = "das Format \"" + name + "\" steht nicht in " + path;
    return false;
}

// Works in CP/M's 128-byte records. Sector and block sizes must be powers of two so that the mask
// and shift below are exact.
bool GeometryOf(const DiskFormat& format, Geometry* geometry, std::string* error) {
    auto refuse = [&](const char* why) {
        *error = "das Format " + format.name + " taugt nicht f\x81r CP/M: " + why;
        return false;
    };
    auto powerOfTwo = [](uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
    if (format.sectorLength < 128 || format.sectorLength > 16384 || !powerOfTwo(format.sectorLength))
        return refuse("Sektorl\x84nge");
    if (format.blockSize < 1024 || format.blockSize > 16384 || !powerOfTwo(format.blockSize))
        return refuse("Blockgr\x94\xE1" "e");
    if (format.tracks <= format.bootTracks) return refuse("keine Datenspuren");
    Geometry g;
    // Example: 512-byte sectors, 9 per track and 2048-byte blocks give 4 records per sector, 36
    // per track and 16 per block. That makes the mask 15 and the shift 4.
    g.recordsPerSector = format.sectorLength / 128;
    g.recordsPerTrack = format.sectorsPerTrack * g.recordsPerSector;
    g.recordsPerBlock = format.blockSize / 128;
    g.blockMask = uint8_t(g.recordsPerBlock - 1);
    g.blockShift = 0;
    while ((1u << g.blockShift) < g.recordsPerBlock) ++g.blockShift;
    g.dataSectors = (format.tracks - format.bootTracks) * format.sectorsPerTrack;
    // Boot tracks hold no blocks, and a partial block at the end is dropped. For example, 40
    // tracks with 2 boot tracks and 9 sectors of 512 bytes give 342 sectors, and 175104 / 2048
    // gives 85 blocks.
    uint64_t blocks = uint64_t(g.dataSectors) * format.sectorLength / format.blockSize;
    if (blocks < 2 || blocks > 65536) return refuse("Blockzahl");
    g.blocks = uint32_t(blocks);
    // As cpmtools counts: from 256 blocks on, block numbers take two bytes.
    g.wideBlockNumbers = g.blocks >= 256;
    // A directory entry has 16 bytes of block pointers, so it holds 16 one-byte numbers or 8
    // two-byte numbers.
    uint32_t pointers = g.wideBlockNumbers ? 8 : 16;
    // Unless logicalextents is given, the count is the bytes one entry can address, in 16K
    // extents. For example, 16 × 2048 / 16384 = 2 extents, so the mask is 1 and the entry holds
    // min(256, 16 × 16) = 256 records.
    uint32_t extents = format.logicalExtents ? format.logicalExtents : pointers * format.blockSize / 16384;
    if (extents == 0 || extents > 16) return refuse("Extents");
    g.extentMask = uint8_t(extents - 1);
    g.recordsPerEntry = std::min(extents * 128, pointers * g.recordsPerBlock);
    g.directoryEntries = format.maxDirectory;
    // Four 32-byte entries fill one 128-byte record, so the entry count must be a multiple of 4.
    if (g.directoryEntries % 4 != 0 || g.directoryEntries > 8192) return refuse("Verzeichnisgr\x94\xE1" "e");
    // Without dirblks, the directory takes just enough blocks, rounded up. For example, 64 entries
    // × 32 = 2048 bytes, which fills one 2048-byte block.
    g.directoryBlocks = format.directoryBlocks
                            ? format.directoryBlocks
                            : (format.maxDirectory * 32 + format.blockSize - 1) / format.blockSize;
    if (g.directoryBlocks * format.blockSize < format.maxDirectory * 32) return refuse("Verzeichnisbl\x94" "cke");
    // At least one block must remain for data.
    if (g.directoryBlocks > 16 || g.directoryBlocks >= g.blocks) return refuse("Verzeichnisbl\x94" "cke");
    *geometry = g;
    return true;
}

}  // namespace disks
