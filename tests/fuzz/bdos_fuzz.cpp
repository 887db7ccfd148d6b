// Fuzz target: the trap dispatcher (BDOS functions and BIOS entries) on
// random registers, FCBs and memory over a scratch drive A:.
//
// An input is a list of steps: BDOS calls with an FCB written at DE (names
// from the drive's own files, wildcards, or raw bytes), BIOS traps, raw bytes
// written anywhere in the image, register changes. Keys for the console
// functions come first and arrive through a pipe on standard input. An end
// of program (function 0, warm boot, ^C) is caught and the steps go on; the
// open files are closed and the drive is written afresh between inputs.
// Nothing outside the drive folder may change (links lead there), and a write
// through an FCB may change only the file that FCB names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "cpm/cpm.h"
#include "host/host.h"
#include "machine/machine.h"
#include "tests/fuzz/input_reader.h"
#include "tests/fuzz/scratch_drive.h"

namespace {

fuzz::ScratchDrive drive;

// A program start never happens here: resuming is an end.
void NoResume() { TransferControl(LoopTarget::CommandLoop); }
void NoStop() {}
const ProcessorCore noCore = {true, NoResume, NoStop};

// Names the FCBs use: the seed files (also in other case), links, a new
// name, wildcards, characters the host must never see.
const char* const kNames[] = {
    "TEXT    TXT", "DATA    DAT", "BIG     DAT", "RO      TXT", "X       COM", "text    txt",
    "LINK    TXT", "DANGLE  TXT", "NEW     DAT", "NEW2    DAT", "????????TXT", "???????????",
    "*       *  ", "SUB        ", "INNER   TXT", "..      ..",  "A/B     TXT", "LONG-NAMTEX",
};

// Where FCBs and buffers lie: the default FCBs, free memory, the top of the
// image (where a 36-byte FCB wraps to 0000h), the system area.
const uint16_t kPlaces[] = {0x005C, 0x006C, 0x0080, 0x1000, 0x2000, 0xFFF0, 0xFFDC, 0xFE00, 0xFDF0};

void WriteImage(uint16_t address, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memoryImage[uint16_t(address + i)] = uint8_t(bytes[i]);
}

uint16_t PickAddress(fuzz::InputReader& data) {
    if (data.Bool()) return data.Word();
    return data.Pick(kPlaces);
}

void WriteFcb(fuzz::InputReader& data, uint16_t address) {
    std::string fcb(36, '\0');
    fcb[0] = char(data.Bool() ? data.InRange(0, 2)
                                     : data.Byte());
    if (data.Bool()) {
        std::memcpy(fcb.data() + 1, data.Pick(kNames), 11);
    } else {
        std::string raw = data.Bytes(11);
        raw.resize(11, ' ');
        std::memcpy(fcb.data() + 1, raw.data(), 11);
    }
    // The rest: zero (as a program prepares it), or bytes of the input
    // (extent, S2, handle bytes, record numbers).
    if (data.Bool()) {
        std::string rest = data.Bytes(24);
        std::memcpy(fcb.data() + 12, rest.data(), rest.size());
    }
    WriteImage(address, fcb);
}

// Keys for the console input functions, then enough Enter keys that no line
// or key read runs out of input: at the end of its input the keyboard ends
// the process.
void SupplyKeys(const std::string& keys) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    std::string bytes = keys + std::string(512, '\r');
    if (write(pipeEnds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) __builtin_trap();
    close(pipeEnds[1]);
    dup2(pipeEnds[0], 0);
    close(pipeEnds[0]);
    KbdFlushPending();
}

// ------------------------------------------------- one file per write ---

// What a write may change: the file its FCB names, and no other.
struct FileState {
    uintmax_t size;
    std::string bytes;  // small files only; larger ones by size and time
    int64_t modified;
};
using DriveState = std::map<std::string, FileState>;  // upper-case names

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

DriveState Snapshot() {
    DriveState state;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(drive.DrivePath(), error)) {
        struct stat status;
        if (lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        FileState file{uintmax_t(status.st_size), {},
                       int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
        if (status.st_size <= 65536) {
            std::ifstream in(entry.path(), std::ios::binary);
            file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        state[Upper(entry.path().filename())] = file;
    }
    return state;
}

// "NAME.TYP" of the FCB at address as the host sees it: bit 7 cleared, name
// and type each up to the first blank.
std::string FcbName(uint16_t fcb) {
    auto part = [&](unsigned first, unsigned count) {
        std::string text;
        for (unsigned i = first; i < first + count; ++i) {
            char c = char(memoryImage[uint16_t(fcb + i)] & 0x7F);
            if (c == ' ') break;
            text += c;
        }
        return text;
    };
    std::string name = part(1, 8), type = part(9, 3);
    return Upper(type.empty() ? name : name + "." + type);
}

void CheckOnlyNamedFileChanged(const DriveState& before, uint8_t function, const std::string& named) {
    DriveState after = Snapshot();
    for (const auto& [name, file] : after) {
        if (name == named) continue;
        auto old = before.find(name);
        bool same = old != before.end() && old->second.size == file.size && old->second.bytes == file.bytes &&
                    old->second.modified == file.modified;
        if (!same) {
            std::fprintf(stderr, "fuzz: function %u through an FCB for %s changed %s\n", function, named.c_str(),
                         name.c_str());
            std::abort();
        }
    }
}

bool IsWriteFunction(uint8_t function) { return function == 21 || function == 34 || function == 40; }

void Step(fuzz::InputReader& data) {
    switch (data.InRange(0, 7)) {
    case 0:
    case 1:
    case 2: {  // a BDOS function with an FCB (or buffer) at DE
        uint8_t function = data.InRange(0, 41);
        uint16_t de = PickAddress(data);
        if (data.Bool()) WriteFcb(data, de);
        cpuRegisters.C = function;
        cpuRegisters.SetDE(de);
        if (IsWriteFunction(function)) {
            DriveState before = Snapshot();
            std::string named = FcbName(de);
            DispatchTrap(0, kBdosEntry);
            CheckOnlyNamedFileChanged(before, function, named);
        } else {
            DispatchTrap(0, kBdosEntry);
        }
        break;
    }
    case 3: {  // any BDOS function number and registers
        cpuRegisters.C = data.Byte();
        cpuRegisters.B = data.Byte();
        cpuRegisters.SetDE(data.Word());
        DispatchTrap(0, kBdosEntry);
        break;
    }
    case 4: {  // a BIOS entry, or a trap number without one
        uint8_t trap = data.InRange(1, 11);
        cpuRegisters.C = data.Byte();
        // The pause is real time: keep it to a millisecond.
        cpuRegisters.SetDE(data.InRange(0, 1));
        DispatchTrap(trap, uint16_t(kBiosJumpTable + 0x33 + 3 * trap));
        break;
    }
    case 5: {  // bytes anywhere in the image (records, strings, buffers)
        uint16_t address = PickAddress(data);
        WriteImage(address, data.Text(160));
        break;
    }
    case 6:  // a '$'-free or '$'-ended text for function 9, a line buffer for 10
        memoryImage[PickAddress(data)] = '$';
        break;
    default:  // the other registers a program may leave behind
        cpuRegisters.A = data.Byte();
        cpuRegisters.SetHL(data.Word());
        break;
    }
}

void StartMachine() {
    std::memset(memoryImage, 0, sizeof memoryImage);
    InstallSystemArea();
    const uint8_t jumps[] = {0xC3, 0x03, 0xFF, 0, 0, 0xC3, uint8_t(kBdosEntry), uint8_t(kBdosEntry >> 8)};
    std::memcpy(memoryImage, jumps, sizeof jumps);
    cpuRegisters = CpuRegisters{};
    cpuRegisters.SP = 0xFDFE;
    dmaAddress = kDefaultDma;
    outputMask = 0xFF;
    abortTarget = LoopTarget::CommandLoop;
    runControl.store(kRunning);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceScreen();
    drive.Create();
    processorCore = &noCore;

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::InputReader data(bytes, size);
    drive.Reset();
    StartMachine();
    SupplyKeys(data.Text(48));
    for (int steps = 0; steps < 64 && data.Remaining() > 0; ++steps) {
        try {
            Step(data);
        } catch (const ControlTransfer&) {
            // The program ended; the next step is a new program's call.
            runControl.store(kRunning);
        }
    }
    EndProgram();
    runControl.store(0);
    DosSelectDisk(1);
    drive.CheckOutsideUntouched();
    return 0;
}
