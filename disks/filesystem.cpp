// The CP/M 2.2 file system of an image: the directory held in memory,
// the allocation computed from it, files as extents of block numbers.
//
// A directory entry is the user byte, the 8 + 3 name (bit 7 of the type
// bytes: read-only, system, archive), EX (logical extent, 0-31), S1, S2
// (module: 32 logical extents) and RC (records in the entry's last logical
// extent), then 16 one-byte or 8 two-byte block numbers. One entry spans
// EXM + 1 logical extents of 128 records ("the directory extent"); a
// file's size is the end of its highest entry, (S2 * 32 + EX) * 128 + RC
// records; S1 of that entry, when 1 to 127, is the byte count of the last
// record (as CP/M 3 and cpmtools write it).
// Entries with user byte 20h (a CP/M 3 label), 21h (date stamps) and 10h
// to 1Fh (passwords) are kept as they are.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disks/disks.h"

namespace disks {
namespace {

// kFree in the user byte marks an unused entry; kLabel and kStamps are the CP/M 3 label and
// date-stamp entries, which Check skips and IsFile leaves out of every file.
constexpr uint8_t kFree = 0xE5, kLabel = 0x20, kStamps = 0x21;
// Byte offsets inside a 32-byte entry: EX at 12, S1 13, S2 14, RC 15, and the block pointers from
// 16 to 31.
constexpr unsigned kEx = 12, kS1 = 13, kS2 = 14, kRc = 15, kMap = 16;
// 65536 records of 128 bytes are 8 388 608 bytes; Write and Truncate turn this into a byte limit
// and answer TooLarge past it.
constexpr uint32_t kRecordLimit = 65536;  // 8 MiB, CP/M 2.2's largest file
// The answer of the searches here (FreeEntry, FreeBlock, BlockOf, BytesOf) when they find no entry
// or block.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Only user areas 0-15 are files; free entries (E5h), labels, stamps and password entries
// (10h-1Fh) all fail this test.
bool IsFile(const uint8_t* entry) { return entry[0] <= 15; }

// Bit 7 goes first, so an attribute bit set on a letter still folds: 'a' | 80h gives 'A'.
char Upper(uint8_t c) {
    c &= 0x7F;
    return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// A 12-byte key, the user byte then the folded name, so case and attribute bits never split one
// file into two; keys order by user first, which the index's binary search relies on.
std::string KeyOf(uint8_t user, const char* bytes) {
    std::string key(12, '\0');
    key[0] = char(user);
    for (int i = 0; i < 11; ++i) key[i + 1] = Upper(uint8_t(bytes[i]));
    return key;
}

std::string KeyOfEntry(const uint8_t* entry) { return KeyOf(entry[0], reinterpret_cast<const char*>(entry + 1)); }

// The entry's name with its attribute bits cleared and folded to upper case.
FileName NameOfEntry(const uint8_t* entry) {
    FileName name;
    name.user = entry[0];
    for (int i = 0; i < 11; ++i) name.name[i] = Upper(entry[i + 1]);
    return name;
}

// Two decimal digits packed into one byte, as the stamps keep hour and minute: 23 becomes 23h, and
// FromBcd turns 59h back into 59.
uint8_t Bcd(unsigned value) { return uint8_t(value / 10 << 4 | value % 10); }
unsigned FromBcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

// Days since 1 March of year 0 (proleptic Gregorian), and back.
constexpr long DaysFromCivil(long year, unsigned month, unsigned day) {
    // January and February count in the year before, so the year starts on 1 March and a leap day
    // falls last.
    year -= month <= 2;
    // An era is 400 years of 146097 days; for negative years the subtraction makes the division
    // round down.
    long era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = unsigned(year - era * 400);
    // Days since 1 March: month 3 gives 0, month 12 gives 275, so 31 December is day 305; month 1
    // gives 306, so 1 January of the next year is day 306 of the same shifted year.
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + long(dayOfEra);
}
// With the epoch at 31 December 1977 (day 305 of shifted 1977), 1 January 1978 (day 306) comes out
// as 1, as the stamps count.
constexpr long kStampEpoch = DaysFromCivil(1977, 12, 31);

}  // namespace

// Compares the keys, so names that differ only in case or attribute bits are equal.
bool operator==(const FileName& a, const FileName& b) { return KeyOf(a.user, a.name) == KeyOf(b.user, b.name); }

// Only the first dot splits name and type; a second dot lands in the type and fails the character
// test, so "A.B.C" is refused, and "NAME." makes a blank type.
bool MakeFileName(uint8_t user, const char* text, FileName* name) {
    if (user > 15 || text == nullptr) return false;
    FileName out;
    out.user = user;
    const char* dot = std::strchr(text, '.');
    size_t baseLength = dot ? size_t(dot - text) : std::strlen(text);
    const char* type = dot ? dot + 1 : "";
    size_t typeLength = std::strlen(type);
    // A leading dot (".TXT") leaves an empty name, and more than 8 + 3 characters are refused.
    if (baseLength == 0 || baseLength > 8 || typeLength > 3) return false;
    auto allowed = [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Printable ASCII above the blank only, without CP/M's separators and wildcards.
        return u > ' ' && u < 0x7F && std::strchr("<>.,;:=?*[]|", c) == nullptr;
    };
    for (size_t i = 0; i < baseLength; ++i) {
        if (!allowed(text[i])) return false;
        out.name[i] = Upper(uint8_t(text[i]));
    }
    for (size_t i = 0; i < typeLength; ++i) {
        if (!allowed(type[i])) return false;
        out.name[8 + i] = Upper(uint8_t(type[i]));
    }
    *name = out;
    return true;
}

// Each part ends at its first blank and loses bit 7: "README  " with a blank type shows as
// "README".
std::string ShowFileName(const FileName& name) {
    std::string text;
    for (int i = 0; i < 8 && name.name[i] != ' '; ++i) text += char(name.name[i] & 0x7F);
    std::string type;
    for (int i = 8; i < 11 && name.name[i] != ' '; ++i) type += char(name.name[i] & 0x7F);
    if (!type.empty()) text += "." + type;
    return text;
}

// From local time; days are held to 1-65535, so a time before 1978 still gives day 1 and not 0,
// which means no stamp.
Stamp StampOf(time_t time) {
    struct tm local;
    localtime_r(&time, &local);
    Stamp stamp;
    long days = DaysFromCivil(local.tm_year + 1900L, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) - kStampEpoch;
    // Before clamping, days can be below 1 or above 65535; the uint16_t cast alone would wrap
    // them.
    stamp.days = uint16_t(std::clamp(days, 1L, 65535L));
    stamp.hour = uint8_t(local.tm_hour);
    stamp.minute = uint8_t(local.tm_min);
    return stamp;
}

// Day 1 becomes 32 December 1977, which mktime normalises to 1 January 1978; tm_isdst -1 lets
// mktime decide daylight saving time.
time_t TimeOf(const Stamp& stamp) {
    // The civil date of the day number: count from the epoch with mktime's
    // own normalisation of an out-of-range day of the month.
    struct tm local {};
    local.tm_year = 77;
    local.tm_mon = 11;
    local.tm_mday = 31 + stamp.days;
    local.tm_hour = stamp.hour;
    local.tm_min = stamp.minute;
    local.tm_isdst = -1;
    return mktime(&local);
}

// ------------------------------------------------------------ the disk ---

Disk::~Disk() {
    // Commit's result is dropped here; a caller that must know calls Commit itself before the Disk
    // goes.
    if (store_) store_->Commit();
}

// The directory is the first records of the data area (block 0 on, after the boot tracks); a read
// failure gives null, and a directory that fails Check still mounts, read-only.
std::unique_ptr<Disk> Disk::Mount(const DiskFormat& format, std::unique_ptr<SectorStore> store, bool readOnly,
                                  std::string* error) {
    Geometry geometry;
    if (!GeometryOf(format, &geometry, error)) return nullptr;
    std::unique_ptr<Disk> disk(new Disk());
    disk->format_ = format;
    disk->geometry_ = geometry;
    disk->store_ = std::move(store);
    disk->readOnly_ = readOnly;
    // Prefilled with E5h: only directoryEntries / 4 whole records are read, so entries of a last
    // partial record stay free.
    disk->directory_.assign(size_t(geometry.directoryEntries) * 32, kFree);
    if (!disk->Transfer(0, geometry.directoryEntries / 4, disk->directory_.data(), false)) {
        *error = "das Verzeichnis kann nicht gelesen werden";
        return nullptr;
    }
    disk->Check();
    return disk;
}

uint32_t Disk::Pointer(const uint8_t* entry, uint32_t slot) const {
    // Two-byte pointers are little-endian: slot s is bytes 16 + 2s (low) and 17 + 2s (high).
    if (geometry_.wideBlockNumbers) return uint32_t(entry[kMap + 2 * slot] | entry[kMap + 2 * slot + 1] << 8);
    return entry[kMap + slot];
}

void Disk::SetPointer(uint8_t* entry, uint32_t slot, uint32_t block) {
    if (geometry_.wideBlockNumbers) {
        entry[kMap + 2 * slot] = uint8_t(block);
        entry[kMap + 2 * slot + 1] = uint8_t(block >> 8);
    } else {
        entry[kMap + slot] = uint8_t(block);
    }
}

// Records the entry holds: those of its logical extents before the last,
// and RC of the last.
uint32_t Disk::RecordsIn(const uint8_t* entry) const {
    // With EXM 1, an entry with EX 3 (low bit 1) and RC 40 holds 128 + 40 = 168 records; RC above
    // 128 counts as 128.
    return (entry[kEx] & geometry_.extentMask) * 128u + std::min<uint32_t>(entry[kRc], 128);
}

// The logical extent (S2 * 32 + EX) divided by EXM + 1: with EXM 3, S2 1 and EX 5 give 37 / 4 =
// directory extent 9.
uint32_t Disk::DirectoryExtent(const uint8_t* entry) const {
    return ((entry[kS2] & 0x3Fu) * 32 + (entry[kEx] & 0x1Fu)) / (geometry_.extentMask + 1u);
}

// The index is rebuilt lazily after any change sets indexStale_; the reference returned lives only
// until that rebuild, so the changing methods work on a copy.
const std::vector<uint32_t>& Disk::EntriesOf(const FileName& name) const {
    // The answer for a name with no entries, shared by all lookups.
    static const std::vector<uint32_t> none;
    if (indexStale_) {
        index_.clear();
        std::vector<std::pair<std::string, uint32_t>> all;
        for (uint32_t i = 0; i < geometry_.directoryEntries; ++i)
            if (IsFile(Entry(i))) all.emplace_back(KeyOfEntry(Entry(i)), i);
        // Stable, so entries of one file with the same directory extent stay in directory order
        // and sit side by side for Check's duplicate test.
        std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return DirectoryExtent(Entry(a.second)) < DirectoryExtent(Entry(b.second));
        });
        for (const auto& [key, entry] : all) {
            if (index_.empty() || index_.back().first != key) index_.emplace_back(key, std::vector<uint32_t>{});
            index_.back().second.push_back(entry);
        }
        indexStale_ = false;
    }
    std::string key = KeyOf(name.user, name.name);
    // A binary search works because index_ was filled from keys in ascending order.
    auto found = std::lower_bound(index_.begin(), index_.end(), key,
                                  [](const auto& item, const std::string& wanted) { return item.first < wanted; });
    return found != index_.end() && found->first == key ? found->second : none;
}

// The size is the highest end over all entries, not their sum, so an entry far out past a hole
// sets the size: EX 2, S2 0, RC 10 ends at 2 * 128 + 10 = 266 records.
uint32_t Disk::RecordsOf(const std::vector<uint32_t>& entries) const {
    uint32_t records = 0;
    for (uint32_t index : entries) {
        const uint8_t* entry = Entry(index);
        uint32_t extent = (entry[kS2] & 0x3Fu) * 32 + (entry[kEx] & 0x1Fu);
        records = std::max(records, extent * 128 + std::min<uint32_t>(entry[kRc], 128));
    }
    return records;
}

// On equal ends the first entry found keeps the record; holder is set even when every end is 0. S1
// of 1-127 cuts the last record: 3 records with S1 5 give 384 - 123 = 261 bytes; S1 0 or 128 and
// up leave it whole.
uint64_t Disk::BytesOf(const std::vector<uint32_t>& entries, uint32_t* last) const {
    uint32_t records = 0, holder = kNone;
    for (uint32_t index : entries) {
        const uint8_t* entry = Entry(index);
        uint32_t end = ((entry[kS2] & 0x3Fu) * 32 + (entry[kEx] & 0x1Fu)) * 128 + std::min<uint32_t>(entry[kRc], 128);
        if (end > records || holder == kNone) {
            records = std::max(records, end);
            holder = index;
        }
    }
    if (last) *last = holder;
    uint64_t bytes = uint64_t(records) * 128;
    if (holder != kNone && records > 0) {
        uint8_t count = Entry(holder)[kS1];
        if (count > 0 && count < 128) bytes -= 128 - count;
    }
    return bytes;
}

// With 16 one-byte pointers to 1K blocks (8 records each, 128 to an entry), record 300 is
// directory extent 2, 44 records in, slot 5.
uint32_t Disk::BlockOf(const std::vector<uint32_t>& entries, uint32_t record, uint32_t* entry) const {
    uint32_t wanted = record / geometry_.recordsPerEntry;
    *entry = kNone;
    for (uint32_t index : entries) {
        if (DirectoryExtent(Entry(index)) != wanted) continue;
        *entry = index;
        uint32_t block = Pointer(Entry(index), record % geometry_.recordsPerEntry / geometry_.recordsPerBlock);
        // *entry is set even when the slot is empty, so Write can reuse the entry; a pointer past
        // the disk reads as a hole.
        return block < geometry_.blocks ? block : 0;
    }
    return 0;
}

// Record to sector: with 512-byte sectors (4 records), 10 sectors a track and 2 boot tracks,
// record 45 is sector index 11, record 1 within it, track 3, logical sector 1, then through the
// skew table.
bool Disk::Transfer(uint32_t record, uint32_t count, uint8_t* data, bool write) {
    const uint32_t perSector = geometry_.recordsPerSector;
    std::vector<uint8_t> sector(format_.sectorLength);
    for (uint32_t done = 0; done < count;) {
        uint32_t at = record + done;
        uint32_t index = at / perSector, within = at % perSector;
        uint32_t take = std::min(perSector - within, count - done);
        uint32_t track = format_.bootTracks + index / format_.sectorsPerTrack;
        uint32_t logical = index % format_.sectorsPerTrack;
        uint32_t physical = format_.skewTable.empty() ? logical : format_.skewTable[logical];
        // False past the last track; sectors done before stay written.
        if (track >= format_.tracks) return false;
        uint8_t* part = data + size_t(done) * 128;
        if (write) {
            // A whole sector is written without reading; a part of one needs the old sector around
            // it.
            if (take != perSector && !store_->Read(track, physical, sector.data())) return false;
            std::memcpy(sector.data() + within * 128, part, size_t(take) * 128);
            if (!store_->Write(track, physical, sector.data())) return false;
        } else {
            if (!store_->Read(track, physical, sector.data())) return false;
            std::memcpy(part, sector.data() + within * 128, size_t(take) * 128);
        }
        done += take;
    }
    return true;
}

// Every block a file entry names must lie in the data area and belong to
// that entry alone; EX, S2 and RC must be in range; a file may hold each
// directory extent once. The first fault found is named.
void Disk::Check() {
    // used_ is recomputed from the entries alone; directory blocks count as used, and owner keeps
    // the entry that first named each block.
    used_.assign(geometry_.blocks, false);
    for (uint32_t block = 0; block < geometry_.directoryBlocks; ++block) used_[block] = true;
    std::vector<uint32_t> owner(geometry_.blocks, kNone);
    std::string fault;
    // Only the first fault is kept, so Problem() names one.
    auto note = [&](const std::string& text) {
        if (fault.empty()) fault = text;
    };
    // The entry as the fault names it: its file name, or its number when the
    // name holds bytes that are no text (the line goes to the terminal).
    auto named = [&](uint32_t index) {
        std::string shown = ShowFileName(NameOfEntry(Entry(index)));
        bool text = !shown.empty();
        for (char c : shown) text = text && c > ' ' && c < 0x7F;
        return text ? shown : "Eintrag " + std::to_string(index);
    };
    const uint32_t slots = PointerSlots();
    for (uint32_t i = 0; i < geometry_.directoryEntries; ++i) {
        const uint8_t* entry = Entry(i);
        uint8_t user = entry[0];
        // Free, label, stamps and password entries hold no blocks to check.
        if (user == kFree || user == kLabel || user == kStamps || (user >= 16 && user < 32)) continue;
        // A user byte above 21h (E5h left before) is no kind of entry this code knows.
        if (user > kStamps) {
            char text[80];
            std::snprintf(text, sizeof text, "Eintrag %u hat die Benutzernummer %02Xh", unsigned(i), unsigned(user));
            note(text);
            continue;
        }
        std::string shown = named(i);
        // An entry with EX or S2 out of range is not scanned further, so its blocks are not marked
        // used.
        if (entry[kEx] > 31 || entry[kS2] > 63) {
            note(shown + " hat einen Extent au\xE1" "erhalb des Bereichs");
            continue;
        }
        // RC above 128 is noted but the entry's blocks still count.
        if (entry[kRc] > 128) note(shown + " hat mehr als 128 Datens\x84tze in einem Extent");
        for (uint32_t slot = 0; slot < slots; ++slot) {
            uint32_t block = Pointer(entry, slot);
            // 0 is an empty slot; block 0 lies in the directory and is never a data pointer.
            if (block == 0) continue;
            if (block >= geometry_.blocks) {
                note(shown + " nennt Block " + std::to_string(block) + " au\xE1" "erhalb der Diskette");
            } else if (block < geometry_.directoryBlocks) {
                note(shown + " nennt Block " + std::to_string(block) + " im Verzeichnis");
            } else if (owner[block] == i) {
                note(shown + " nennt Block " + std::to_string(block) + " zweimal");
            } else if (owner[block] != kNone) {
                note("Block " + std::to_string(block) + " geh\x94rt zu " + named(owner[block]) + " und zu " + shown);
            } else {
                // The first claim wins; later claims by other entries are reported.
                owner[block] = i;
                used_[block] = true;
            }
        }
    }
    // Rebuilds the index, then each file's entries (sorted by directory extent) are compared as
    // neighbours.
    indexStale_ = true;
    EntriesOf(FileName{});  // builds the index
    for (const auto& [key, entries] : index_) {
        for (size_t i = 1; i < entries.size(); ++i)
            if (DirectoryExtent(Entry(entries[i])) == DirectoryExtent(Entry(entries[i - 1])))
                note(named(entries[i]) + " hat einen Extent zweimal");
    }
    // Any fault makes the disk read-only, with the first one in the text.
    if (!fault.empty()) {
        readOnly_ = true;
        problem_ = "das Verzeichnis ist besch\x84" "digt: " + fault;
    }
}

// The lowest free entry in directory order, or kNone when the directory is full.
uint32_t Disk::FreeEntry() const {
    for (uint32_t i = 0; i < geometry_.directoryEntries; ++i)
        if (Entry(i)[0] == kFree) return i;
    return kNone;
}

// The first free block after the one given, else the first free one.
uint32_t Disk::FreeBlock(uint32_t after) const {
    // Searching after the file's previous block keeps its blocks ascending and close; the second
    // pass starts at the first data block, and directory blocks are marked used anyway.
    for (uint32_t block = after + 1; block < geometry_.blocks; ++block)
        if (!used_[block]) return block;
    for (uint32_t block = geometry_.directoryBlocks; block <= after && block < geometry_.blocks; ++block)
        if (!used_[block]) return block;
    return kNone;
}

// Sorted and made unique, each changed record is written once, in ascending order, however many
// entries in it changed; the list is cleared even after a failure.
bool Disk::WriteChangedDirectory() {
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    bool ok = true;
    for (uint32_t record : changed_)
        if (!Transfer(record, 1, directory_.data() + size_t(record) * 128, true)) ok = false;
    changed_.clear();
    return ok;
}

// CP/M 3 keeps the stamps of entries 0-2 of a directory record in its
// fourth entry (user byte 21h): 10 bytes each, create (or access) and
// update stamp of 4 bytes, then the password mode and a reserved byte.
void Disk::StampEntry(uint32_t entry, bool created, time_t now) {
    // The stamps sit in entry 3 of each group of four: entry 9 is slot 1, its stamps in entry 11
    // from byte 11, create stamp at 11-14, update stamp at 15-18.
    uint32_t slot = entry % 4;
    uint8_t* stamps = Entry(entry - slot + 3);
    // Entry 3 of a group has no stamps of its own, and a group whose fourth entry is not 21h keeps
    // none.
    if (slot == 3 || stamps[0] != kStamps) return;
    Stamp stamp = StampOf(now);
    const uint8_t bytes[4] = {uint8_t(stamp.days), uint8_t(stamp.days >> 8), Bcd(stamp.hour), Bcd(stamp.minute)};
    uint8_t* at = stamps + 1 + 10 * slot;
    if (created) std::memcpy(at, bytes, 4);
    std::memcpy(at + 4, bytes, 4);
    // Entries of one group share a record, so this marks the same record as the entry itself.
    NoteChanged(entry - slot + 3);
}

// Fills *entries with the file's entries; the refusal of a change to it.
Status Disk::Refuse(const FileName& name, std::vector<uint32_t>* entries) {
    // Read-only disk first, then the entries copied out of the index, so the copy survives
    // rebuilds during the change.
    if (readOnly_) return Status::ReadOnlyDisk;
    *entries = EntriesOf(name);
    if (entries->empty()) return Status::NotFound;
    return Status::Ok;
}

// Walks the directory and reports each file at its first entry; seen is searched linearly, so a
// second entry of a file is skipped.
std::vector<FileInfo> Disk::List(uint8_t user) const {
    std::vector<FileInfo> files;
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < geometry_.directoryEntries; ++i) {
        const uint8_t* entry = Entry(i);
        if (entry[0] != user) continue;
        std::string key = KeyOfEntry(entry);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        FileInfo info;
        if (Find(NameOfEntry(entry), &info)) files.push_back(info);
    }
    return files;
}

bool Disk::Find(const FileName& name, FileInfo* info) const {
    const std::vector<uint32_t>& entries = EntriesOf(name);
    if (entries.empty()) return false;
    // The lowest directory extent's entry; name, attributes and stamp come from it.
    const uint8_t* first = Entry(entries.front());
    info->name = NameOfEntry(first);
    info->records = RecordsOf(entries);
    info->bytes = BytesOf(entries);
    info->blocks = 0;
    const uint32_t slots = PointerSlots();
    for (uint32_t index : entries)
        for (uint32_t slot = 0; slot < slots; ++slot)
            if (Pointer(Entry(index), slot) != 0) ++info->blocks;
    // Bytes 9-11 are the type's three characters; their bit 7 are read-only, system and archive.
    info->attributes = uint8_t((first[9] & 0x80 ? kReadOnly : 0) | (first[10] & 0x80 ? kSystem : 0) |
                               (first[11] & 0x80 ? kArchive : 0));
    info->updated = Stamp{};
    // The update stamp, found as StampEntry finds it; a zero day or an impossible hour or minute
    // counts as none.
    uint32_t slot = entries.front() % 4;
    const uint8_t* stamps = Entry(entries.front() - slot + 3);
    if (slot != 3 && stamps[0] == kStamps) {
        const uint8_t* at = stamps + 1 + 10 * slot + 4;
        Stamp stamp{uint16_t(at[0] | at[1] << 8), uint8_t(FromBcd(at[2])), uint8_t(FromBcd(at[3]))};
        if (stamp.days != 0 && stamp.hour < 24 && stamp.minute < 60) info->updated = stamp;
    }
    return true;
}

// Only data blocks in range are freed; the pointers stay, and the caller frees or rewrites the
// entry.
void Disk::FreeBlocksOf(uint32_t index) {
    for (uint32_t slot = 0; slot < PointerSlots(); ++slot) {
        uint32_t block = Pointer(Entry(index), slot);
        if (block >= geometry_.directoryBlocks && block < geometry_.blocks) used_[block] = false;
    }
}

// An existing file keeps its first entry, zeroed below; its other entries become free and all its
// blocks are free again before the directory is written.
Status Disk::Create(const FileName& name, uint8_t attributes, time_t now) {
    if (readOnly_) return Status::ReadOnlyDisk;
    std::vector<uint32_t> entries = EntriesOf(name);
    uint32_t keep;
    if (!entries.empty()) {
        // Emptying a read-only file is refused.
        if (Entry(entries.front())[9] & 0x80) return Status::ReadOnlyFile;
        for (uint32_t index : entries) {
            FreeBlocksOf(index);
            if (index != entries.front()) Entry(index)[0] = kFree;
            NoteChanged(index);
        }
        keep = entries.front();
    } else {
        keep = FreeEntry();
        if (keep == kNone) return Status::DirectoryFull;
        NoteChanged(keep);
    }
    uint8_t* entry = Entry(keep);
    // Zero clears EX, S1, S2, RC and every pointer: an empty file of 0 records.
    std::memset(entry, 0, 32);
    entry[0] = name.user;
    // The name stored folded, attributes added after.
    for (int i = 0; i < 11; ++i) entry[i + 1] = uint8_t(Upper(uint8_t(name.name[i])));
    if (attributes & kReadOnly) entry[9] |= 0x80;
    if (attributes & kSystem) entry[10] |= 0x80;
    if (attributes & kArchive) entry[11] |= 0x80;
    StampEntry(keep, true, now);
    indexStale_ = true;
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

// Clipped to the size from BytesOf; an offset at or past the end answers Ok with *done 0.
Status Disk::Read(const FileName& name, uint64_t offset, uint8_t* data, uint32_t count, uint32_t* done) {
    *done = 0;
    const std::vector<uint32_t>& entries = EntriesOf(name);
    if (entries.empty()) return Status::NotFound;
    uint64_t size = BytesOf(entries);
    if (offset >= size) return Status::Ok;
    uint64_t end = std::min<uint64_t>(offset + count, size);
    uint8_t record[128];
    for (uint64_t position = offset; position < end;) {
        uint32_t number = uint32_t(position / 128), within = uint32_t(position % 128);
        uint32_t take = uint32_t(std::min<uint64_t>(128 - within, end - position));
        uint32_t entry;
        uint32_t block = BlockOf(entries, number, &entry);
        // A record never written (a hole left by a random write) reads as zeros.
        if (block == 0) std::memset(record, 0, sizeof record);
        else if (!Transfer(block * geometry_.recordsPerBlock + number % geometry_.recordsPerBlock, 1, record, false))
            return Status::IoError;
        std::memcpy(data + (position - offset), record + within, take);
        position += take;
        *done += take;
    }
    return Status::Ok;
}

Status Disk::Write(const FileName& name, uint64_t offset, const uint8_t* data, uint32_t count, uint32_t* done,
                   time_t now, bool evenReadOnly) {
    *done = 0;
    std::vector<uint32_t> entries;
    // Refuse's copy; entries created below are appended to it, in no sorted order.
    if (Status refused = Refuse(name, &entries); refused != Status::Ok) return refused;
    if ((Entry(entries.front())[9] & 0x80) && !evenReadOnly) return Status::ReadOnlyFile;
    if (count == 0) return Status::Ok;
    // A write crossing 8 MiB is cut at it; the rest is reported as TooLarge at the end.
    const uint64_t limit = uint64_t(kRecordLimit) * 128;
    if (offset >= limit) return Status::TooLarge;
    const uint64_t end = std::min<uint64_t>(offset + count, limit);
    const uint32_t oldRecords = RecordsOf(entries);
    const uint64_t oldBytes = BytesOf(entries);
    const uint32_t perBlock = geometry_.recordsPerBlock, perEntry = geometry_.recordsPerEntry;
    const uint32_t extentsPerEntry = geometry_.extentMask + 1u;
    Status status = Status::Ok;
    uint32_t previousBlock = 0;
    uint8_t record[128];
    // A write past the end leaves a gap that reads as zeros: the rest of a
    // short last record, and records in blocks the file already has (what
    // a cut left in its last block, or blocks a disk had allocated ahead).
    // Blocks it lacks are holes; the loop does the record it starts in.
    for (uint64_t gap = oldBytes; gap < offset / 128 * 128;) {
        uint32_t number = uint32_t(gap / 128), within = uint32_t(gap % 128), entry;
        uint32_t block = BlockOf(entries, number, &entry);
        if (block != 0) {
            uint32_t at = block * perBlock + number % perBlock;
            if (within != 0 && !Transfer(at, 1, record, false)) return Status::IoError;
            std::memset(record + within, 0, 128 - within);
            if (!Transfer(at, 1, record, true)) return Status::IoError;
        }
        // From a partial first record, gap moves to the start of the next.
        gap = uint64_t(number + 1) * 128;
    }
    for (uint64_t position = offset; position < end;) {
        uint32_t number = uint32_t(position / 128), within = uint32_t(position % 128);
        uint32_t take = uint32_t(std::min<uint64_t>(128 - within, end - position));
        uint32_t directoryExtent = number / perEntry;
        uint32_t entryIndex;
        uint32_t block = BlockOf(entries, number, &entryIndex);
        // No entry for this directory extent: a free one takes the first entry's user, name and
        // attributes (its first 12 bytes), the rest zeroed.
        if (entryIndex == kNone) {
            // The file's next entry, named like its first.
            entryIndex = FreeEntry();
            if (entryIndex == kNone) {
                status = Status::DirectoryFull;
                break;
            }
            uint8_t* entry = Entry(entryIndex);
            std::memcpy(entry, Entry(entries.front()), 12);
            std::memset(entry + 12, 0, 20);
            // The first logical extent of the directory extent: directory extent 20 with EXM 3
            // gives 80, EX 16 and S2 2.
            uint32_t extent = directoryExtent * extentsPerEntry;
            entry[kEx] = uint8_t(extent % 32);
            entry[kS2] = uint8_t(extent / 32);
            entries.push_back(entryIndex);
            indexStale_ = true;
            NoteChanged(entryIndex);
            // Its stamps too: the slot may hold a former file's or mkfs's E5h.
            StampEntry(entryIndex, true, now);
        }
        uint8_t* entry = Entry(entryIndex);
        bool fresh = false;
        if (block == 0) {
            // After the previous block of this write; its first new block searches from block 1.
            block = FreeBlock(previousBlock);
            if (block == kNone) {
                status = Status::DiskFull;
                break;
            }
            // Marked used before the pointer is set, so the next FreeBlock passes it.
            used_[block] = true;
            SetPointer(entry, number % perEntry / perBlock, block);
            NoteChanged(entryIndex);
            fresh = true;
            // A new block is zero, unless this write fills it whole.
            uint64_t blockStart = uint64_t(number - number % perBlock) * 128;
            // The zeros are written only when the write does not cover the whole block itself.
            if (!(offset <= blockStart && end >= blockStart + uint64_t(perBlock) * 128)) {
                std::vector<uint8_t> zeros(size_t(perBlock) * 128, 0);
                // The zeros reach the disk before the directory that points at the block.
                if (!Transfer(block * perBlock, perBlock, zeros.data(), true)) {
                    status = Status::IoError;
                    break;
                }
            }
        }
        previousBlock = block;
        uint32_t at = block * perBlock + number % perBlock;
        if (take != 128) {
            // A record inside the old size keeps its bytes; if the old end falls in it before the
            // data, that part is zeroed: oldBytes 1030, record 8 from 1024, within 20 clears bytes
            // 6-19.
            if (number < oldRecords && !fresh) {
                if (!Transfer(at, 1, record, false)) {
                    status = Status::IoError;
                    break;
                }
                // Between the old end and the data: zeros, as in a hole.
                uint64_t recordStart = uint64_t(number) * 128;
                if (oldBytes > recordStart && oldBytes < recordStart + within)
                    std::memset(record + (oldBytes - recordStart), 0, size_t(recordStart + within - oldBytes));
            } else {
                std::memset(record, 0, sizeof record);
            }
            // A record past the old end ends with 1Ah behind the data.
            if (number >= oldRecords) std::memset(record + within + take, 0x1A, 128 - within - take);
        }
        std::memcpy(record + within, data + (position - offset), take);
        if (!Transfer(at, 1, record, true)) {
            status = Status::IoError;
            break;
        }
        // With 256 records an entry (EXM 1), record 400 is 144 in, inEntry 145: logical extent 1 *
        // 2 + 1 = 3, RC 17; EX and RC only grow.
        uint32_t inEntry = number % perEntry + 1;
        if (inEntry > RecordsIn(entry)) {
            uint32_t lastExtent = (inEntry - 1) / 128;
            uint32_t extent = directoryExtent * extentsPerEntry + lastExtent;
            entry[kEx] = uint8_t(extent % 32);
            entry[kS2] = uint8_t(extent / 32);
            entry[kRc] = uint8_t(inEntry - lastExtent * 128);
            NoteChanged(entryIndex);
        }
        position += take;
        *done += take;
    }
    // S1 changes only when the end moved; an end of 1030 bytes gives 6 in the last entry, and 0 in
    // every other.
    if (offset + *done > oldBytes) {
        // The new end: its record's byte count in the last entry, none in
        // the others.
        uint32_t last = kNone;
        BytesOf(entries, &last);
        for (uint32_t index : entries) {
            uint8_t count = index == last ? uint8_t((offset + *done) % 128) : 0;
            if (Entry(index)[kS1] != count) {
                Entry(index)[kS1] = count;
                NoteChanged(index);
            }
        }
    }
    // The stamp goes to the file's lowest directory extent, where Find reads it.
    if (*done > 0) {
        uint32_t first = entries.front();
        for (uint32_t index : entries)
            if (DirectoryExtent(Entry(index)) < DirectoryExtent(Entry(first))) first = index;
        StampEntry(first, false, now);
    }
    // The data is out; now the entries that point at it.
    if (!WriteChangedDirectory()) status = Status::IoError;
    // What fit under 8 MiB is written; the cut part is reported.
    if (status == Status::Ok && end < offset + count) status = Status::TooLarge;
    return status;
}

// Shrinking frees blocks and entries past the new end and rewrites the last entry's EX, S2, RC and
// S1.
Status Disk::Truncate(const FileName& name, uint64_t size, time_t now, bool evenReadOnly) {
    std::vector<uint32_t> entries;
    if (Status refused = Refuse(name, &entries); refused != Status::Ok) return refused;
    if ((Entry(entries.front())[9] & 0x80) && !evenReadOnly) return Status::ReadOnlyFile;
    uint64_t oldBytes = BytesOf(entries);
    if (size > uint64_t(kRecordLimit) * 128) return Status::TooLarge;
    // Growing writes one zero byte at size - 1; Write fills the gap before it with zeros.
    if (size > oldBytes) {
        // A zero at the new end; the gap before it reads as zeros.
        const uint8_t zero = 0;
        uint32_t done = 0;
        return Write(name, size - 1, &zero, 1, &done, now, evenReadOnly);
    }
    if (size == oldBytes) return Status::Ok;
    // Rounded up: 1000 bytes are 8 records.
    const uint32_t records = uint32_t((size + 127) / 128);
    const uint32_t perEntry = geometry_.recordsPerEntry, perBlock = geometry_.recordsPerBlock;
    const uint32_t slots = PointerSlots();
    const uint32_t extentsPerEntry = geometry_.extentMask + 1u;
    // The entry that holds the new last record: the one of its directory
    // extent, or, when that is a hole, one past it taken over (so the end
    // is recorded); with nothing left, the file's first entry.
    const uint32_t lastExtent = records == 0 ? 0 : (records - 1) / perEntry;
    uint32_t holder = kNone;
    for (uint32_t index : entries)
        if (DirectoryExtent(Entry(index)) == lastExtent) holder = index;
    // The entries are sorted by directory extent, so the first one past lastExtent is taken.
    if (holder == kNone)
        for (uint32_t index : entries)
            if (holder == kNone && DirectoryExtent(Entry(index)) > lastExtent) holder = index;
    if (holder == kNone) holder = entries.front();
    // Frees the data blocks from slot on and clears those pointers.
    auto freeBlocksFrom = [&](uint8_t* entry, uint32_t from) {
        for (uint32_t slot = from; slot < slots; ++slot) {
            uint32_t block = Pointer(entry, slot);
            if (block >= geometry_.directoryBlocks && block < geometry_.blocks) used_[block] = false;
            SetPointer(entry, slot, 0);
        }
    };
    for (uint32_t index : entries) {
        uint8_t* entry = Entry(index);
        uint32_t extent = DirectoryExtent(entry);
        if (index == holder) {
            // Records 300 with 128 an entry and 8 a block: lastExtent 2, inEntry 44, slots 0-5
            // kept ((44 + 7) / 8 = 6).
            uint32_t inEntry = records - lastExtent * perEntry;
            if (extent != lastExtent) freeBlocksFrom(entry, 0);  // taken over: a hole up to the end
            else freeBlocksFrom(entry, (inEntry + perBlock - 1) / perBlock);
            // The logical extent within the directory extent: with EXM 1 (256 records), inEntry
            // 200 gives lastInEntry 1 and RC 72; inEntry 0 gives RC 0.
            uint32_t lastInEntry = inEntry == 0 ? 0 : (inEntry - 1) / 128;
            uint32_t logical = lastExtent * extentsPerEntry + lastInEntry;
            entry[kEx] = uint8_t(logical % 32);
            entry[kS2] = uint8_t(logical / 32);
            entry[kRc] = uint8_t(inEntry - lastInEntry * 128);
        } else if (extent > lastExtent || records == 0) {
            freeBlocksFrom(entry, 0);
            entry[0] = kFree;
        }
        // S1 is cleared everywhere; the entry holding the new end gets its byte count below.
        entry[kS1] = 0;
        NoteChanged(index);
    }
    // The freed entries must leave the index before BytesOf looks for the entry holding the end.
    indexStale_ = true;
    uint32_t last = kNone;
    BytesOf(EntriesOf(name), &last);
    // 1000 bytes leave 104 in the last record; a whole last record keeps S1 0.
    if (last != kNone && size % 128 != 0) {
        Entry(last)[kS1] = uint8_t(size % 128);
        NoteChanged(last);
    }
    // Stamps the holder's group, which is the first entry only when the new size ends in its
    // directory extent.
    StampEntry(holder, false, now);
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

// No evenReadOnly here: a read-only file is not deleted. Entries become E5h and blocks free; the
// data stays on disk.
Status Disk::Delete(const FileName& name) {
    std::vector<uint32_t> entries;
    if (Status refused = Refuse(name, &entries); refused != Status::Ok) return refused;
    if (Entry(entries.front())[9] & 0x80) return Status::ReadOnlyFile;
    for (uint32_t index : entries) {
        FreeBlocksOf(index);
        Entry(index)[0] = kFree;
        NoteChanged(index);
    }
    indexStale_ = true;
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

Status Disk::Rename(const FileName& from, const FileName& to) {
    std::vector<uint32_t> entries;
    if (Status refused = Refuse(from, &entries); refused != Status::Ok) return refused;
    // A new name that only differs in case is the same name and is not refused.
    if (!(from == to) && !EntriesOf(to).empty()) return Status::Exists;
    for (uint32_t index : entries) {
        uint8_t* entry = Entry(index);
        entry[0] = to.user;
        // Bit 7 of each name byte stays as the entry had it, so attributes survive; the new name's
        // own bit 7 is cleared.
        for (int i = 0; i < 11; ++i) entry[i + 1] = uint8_t((to.name[i] & 0x7F) | (entry[i + 1] & 0x80));
        NoteChanged(index);
    }
    indexStale_ = true;
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

// No read-only file test, so the read-only bit can be cleared; every entry of the file gets the
// same bits.
Status Disk::SetAttributes(const FileName& name, uint8_t attributes) {
    std::vector<uint32_t> entries;
    if (Status refused = Refuse(name, &entries); refused != Status::Ok) return refused;
    for (uint32_t index : entries) {
        uint8_t* entry = Entry(index);
        entry[9] = uint8_t((entry[9] & 0x7F) | (attributes & kReadOnly ? 0x80 : 0));
        entry[10] = uint8_t((entry[10] & 0x7F) | (attributes & kSystem ? 0x80 : 0));
        entry[11] = uint8_t((entry[11] & 0x7F) | (attributes & kArchive ? 0x80 : 0));
        NoteChanged(index);
    }
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

// With no stamps in the group, nothing is marked changed and the write of nothing answers Ok.
Status Disk::SetUpdated(const FileName& name, time_t time) {
    std::vector<uint32_t> entries;
    if (Status refused = Refuse(name, &entries); refused != Status::Ok) return refused;
    uint32_t first = entries.front();
    for (uint32_t index : entries)
        if (DirectoryExtent(Entry(index)) < DirectoryExtent(Entry(first))) first = index;
    StampEntry(first, false, time);
    return WriteChangedDirectory() ? Status::Ok : Status::IoError;
}

// Passed to the store; Disk writes each change through to the store itself.
bool Disk::Commit() { return store_->Commit(); }

// ------------------------------------------------------ what CP/M sees ---

void Disk::DiskParameters(uint8_t* dpb, uint32_t maxBlocks) const {
    // DPB words are little-endian.
    auto put16 = [](uint8_t* at, uint32_t value) {
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
    };
    // DSM held so the blocks fit the caller's allocation vector.
    uint32_t blocks = std::min(geometry_.blocks, maxBlocks);
    // One AL bit per directory block from the top: 2 blocks give FFFF0000h >> 2 = 3FFFC000h, low
    // 16 bits C000h, AL0 C0h and AL1 00h.
    uint32_t directoryBits = 0xFFFF0000u >> geometry_.directoryBlocks & 0xFFFF;
    put16(dpb + 0, geometry_.recordsPerTrack);
    dpb[2] = geometry_.blockShift;
    dpb[3] = geometry_.blockMask;
    dpb[4] = geometry_.extentMask;
    put16(dpb + 5, blocks - 1);
    put16(dpb + 7, geometry_.directoryEntries - 1);
    dpb[9] = uint8_t(directoryBits >> 8);
    dpb[10] = uint8_t(directoryBits);
    // CKS: one check byte per directory record, entries / 4.
    put16(dpb + 11, geometry_.directoryEntries / 4);  // a removable disk's check size
    // OFF: tracks before the data area.
    put16(dpb + 13, format_.bootTracks);
}

// Bit 7 of each byte is the lowest block; blocks past bytes * 8 are left out.
void Disk::AllocationVector(uint8_t* vector, size_t bytes) const {
    std::memset(vector, 0, bytes);
    for (uint32_t block = 0; block < geometry_.blocks && block < bytes * 8; ++block)
        if (used_[block]) vector[block / 8] |= uint8_t(0x80 >> (block % 8));
}

// Directory blocks are marked used in Check, so only data blocks count as free.
uint32_t Disk::FreeBlocks() const { return uint32_t(std::count(used_.begin(), used_.end(), false)); }

}  // namespace disks
