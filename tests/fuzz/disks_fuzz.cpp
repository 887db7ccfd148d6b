// Fuzz target: the CP/M file system on a random image. The input's first
// bytes choose a format and lie over the image's directory; the rest are
// steps (create, write, read, delete, rename, attributes, cut, mount
// again) on a few names in two user areas.
//
// What must hold, whatever the directory holds:
// - nothing crashes, and a directory found broken mounts read-only;
// - a read-only mount never changes a byte of the image;
// - a disk that mounted clean stays clean: mounted again after any step,
//   its directory passes the check, its free blocks agree, and every file
//   reads back as a model of the steps says it must.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "disks/disks.h"
#include "tests/fuzz/input_reader.h"

namespace {

// Three layouts: one-byte block numbers and one extent to an entry (with a
// skew); one-byte numbers, 2 KiB blocks, two extents; two-byte numbers,
// 4 KiB blocks, two extents, 512-byte sectors.
const char* const kDefinitions[] = {
    "diskdef a\n seclen 128\n tracks 24\n sectrk 26\n blocksize 1024\n maxdir 32\n skew 6\n boottrk 2\nend\n",
    "diskdef b\n seclen 256\n tracks 40\n sectrk 16\n blocksize 2048\n maxdir 64\n boottrk 1\nend\n",
    "diskdef c\n seclen 512\n tracks 130\n sectrk 16\n blocksize 4096\n maxdir 64\n dirblks 1\n boottrk 2\nend\n",
};

const char* const kNames[] = {"ONE.DAT", "TWO.TXT", "X", "LONGNAME.BIN"};
constexpr size_t kModelLimit = 1 << 20;

void Fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "disks fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// The image's bytes with the directory records taken from the input, as
// the format lays them out (boot tracks, then the records, skewed).
std::vector<uint8_t> ImageWith(const disks::DiskFormat& format, const disks::Geometry& geometry,
                               const std::string& directory) {
    std::vector<uint8_t> bytes(size_t(format.tracks) * format.sectorsPerTrack * format.sectorLength, 0xE5);
    uint32_t records = geometry.directoryEntries / 4;
    for (uint32_t record = 0; record < records && record * 128 < directory.size(); ++record) {
        uint32_t index = record / geometry.recordsPerSector, within = record % geometry.recordsPerSector;
        uint32_t track = format.bootTracks + index / format.sectorsPerTrack;
        uint32_t logical = index % format.sectorsPerTrack;
        uint32_t physical = format.skewTable.empty() ? logical : format.skewTable[logical];
        size_t at = (size_t(track) * format.sectorsPerTrack + physical) * format.sectorLength + within * 128;
        size_t take = std::min<size_t>(128, directory.size() - record * 128);
        std::memcpy(bytes.data() + at, directory.data() + record * 128, take);
    }
    return bytes;
}

struct Mounted {
    disks::MemoryStore* store = nullptr;
    std::unique_ptr<disks::Disk> disk;
};

Mounted Mount(const disks::DiskFormat& format, std::vector<uint8_t> bytes) {
    Mounted mounted;
    auto store = std::make_unique<disks::MemoryStore>(std::move(bytes), format.sectorLength, format.sectorsPerTrack);
    mounted.store = store.get();
    std::string error;
    mounted.disk = disks::Disk::Mount(format, std::move(store), false, &error);
    if (!mounted.disk) Fail("a memory image did not mount:", error);
    if (!mounted.disk->Problem().empty() && !mounted.disk->ReadOnly()) Fail("a broken directory mounted writable");
    return mounted;
}

std::string ReadWhole(disks::Disk& disk, const disks::FileName& name, size_t size) {
    std::string bytes(size + 1, '\0');
    uint32_t done = 0;
    if (disk.Read(name, 0, reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), &done) !=
        disks::Status::Ok)
        Fail("a read failed");
    bytes.resize(done);
    return bytes;
}

struct ModelFile {
    std::string bytes;
    uint8_t attributes = 0;
};
using Model = std::map<std::string, ModelFile>;  // by "user:NAME.TYP"

std::string Key(const disks::FileName& name) { return std::to_string(name.user) + ":" + disks::ShowFileName(name); }

// A fresh mount of the image as it is now agrees with the disk and the model.
void CheckAgainst(const disks::DiskFormat& format, const Mounted& live, const Model* model) {
    Mounted again = Mount(format, live.store->Bytes());
    if (!again.disk->Problem().empty()) Fail("a clean directory broke:", again.disk->Problem());
    if (again.disk->FreeBlocks() != live.disk->FreeBlocks()) Fail("free blocks differ after a mount");
    if (model == nullptr) return;
    size_t files = 0;
    for (uint8_t user = 0; user < 16; ++user) {
        for (const disks::FileInfo& info : again.disk->List(user)) {
            ++files;
            auto found = model->find(Key(info.name));
            if (found == model->end()) Fail("a file the steps did not make:", Key(info.name));
            if (info.bytes != found->second.bytes.size()) Fail("wrong size:", Key(info.name));
            if (ReadWhole(*again.disk, info.name, info.bytes) != found->second.bytes) Fail("wrong bytes:", Key(info.name));
            if (info.attributes != found->second.attributes) Fail("wrong attributes:", Key(info.name));
        }
    }
    if (files != model->size()) Fail("a file of the model is missing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::InputReader data(bytes, size);
    disks::DiskFormat format = disks::ParseDiskDefinitions(data.Pick(kDefinitions)).at(0);
    disks::Geometry geometry;
    std::string error;
    if (!disks::GeometryOf(format, &geometry, &error)) Fail("a test format:", error);
    std::string directory = data.Bytes(data.InRange(0, geometry.directoryEntries * 32));
    std::vector<uint8_t> image = ImageWith(format, geometry, directory);
    Mounted live = Mount(format, image);
    const bool readOnly = live.disk->ReadOnly();

    // The model starts as what the directory holds (when it is small).
    Model model;
    bool modelled = !readOnly;
    size_t total = 0;
    for (uint8_t user = 0; modelled && user < 16; ++user) {
        for (const disks::FileInfo& info : live.disk->List(user)) {
            total += info.bytes;
            if (total > kModelLimit) {
                modelled = false;
                break;
            }
            model[Key(info.name)] = {ReadWhole(*live.disk, info.name, info.bytes), info.attributes};
        }
    }

    for (int step = 0; step < 64 && data.Remaining() > 0; ++step) {
        disks::FileName name;
        uint8_t user = uint8_t(data.InRange(0, 1) * 5);
        disks::MakeFileName(user, data.Pick(kNames), &name);
        ModelFile* file = model.count(Key(name)) ? &model[Key(name)] : nullptr;
        disks::FileInfo info;
        const bool lockedFile = live.disk->Find(name, &info) && (info.attributes & disks::kReadOnly);
        switch (data.InRange(0, 7)) {
            case 0: {  // create or empty
                uint8_t attributes = uint8_t(data.Byte() & 7);
                disks::Status status = live.disk->Create(name, attributes, 0);
                if (status == disks::Status::Ok) model[Key(name)] = {"", attributes};
                else if (!readOnly && status != disks::Status::DirectoryFull && !lockedFile)
                    Fail("create refused");
                break;
            }
            case 1: {  // write
                uint32_t offset = data.InRange(0, 70000), count = data.InRange(0, 9000);
                std::string chunk(count, char(data.Byte()));
                uint32_t done = 0;
                disks::Status status =
                    live.disk->Write(name, offset, reinterpret_cast<const uint8_t*>(chunk.data()), count, &done, 0);
                if (done > count) Fail("more written than given");
                if (file && done > 0) {
                    std::string& modelBytes = file->bytes;
                    if (modelBytes.size() < offset + done) {
                        if (modelBytes.size() < offset) modelBytes.resize(offset, '\0');
                        modelBytes.resize(offset + done, '\0');
                    }
                    modelBytes.replace(offset, done, chunk.substr(0, done));
                }
                if (status == disks::Status::Ok && done != count) Fail("a short write without a reason");
                break;
            }
            case 2: {  // read part of it
                uint32_t offset = data.InRange(0, 70000), count = data.InRange(0, 9000);
                std::string back(count, '\0');
                uint32_t done = 0;
                live.disk->Read(name, offset, reinterpret_cast<uint8_t*>(back.data()), count, &done);
                if (modelled && file) {
                    std::string expected = offset < file->bytes.size() ? file->bytes.substr(offset, count) : "";
                    if (back.substr(0, done) != expected) Fail("a read differs from the model:", Key(name));
                }
                break;
            }
            case 3:  // delete
                if (live.disk->Delete(name) == disks::Status::Ok) model.erase(Key(name));
                break;
            case 4: {  // rename
                disks::FileName to;
                disks::MakeFileName(name.user, data.Pick(kNames), &to);
                if (live.disk->Rename(name, to) == disks::Status::Ok && !(name == to)) {
                    model[Key(to)] = model[Key(name)];
                    model.erase(Key(name));
                }
                break;
            }
            case 5: {  // attributes
                uint8_t attributes = uint8_t(data.Byte() & 7);
                if (live.disk->SetAttributes(name, attributes) == disks::Status::Ok && file) file->attributes = attributes;
                break;
            }
            case 6:  // mount again and compare
                if (!readOnly) CheckAgainst(format, live, modelled ? &model : nullptr);
                break;
            case 7: {  // cut or extend
                uint32_t newSize = data.InRange(0, 70000);
                if (live.disk->Truncate(name, newSize, 0) == disks::Status::Ok && file) file->bytes.resize(newSize, '\0');
                break;
            }
        }
    }
    if (readOnly) {
        if (live.store->Bytes() != image) Fail("a read-only mount changed the image");
    } else {
        CheckAgainst(format, live, modelled ? &model : nullptr);
    }
    return 0;
}
