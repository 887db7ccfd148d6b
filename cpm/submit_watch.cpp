// The $$$.SUB watch: one state per drive, changed by the file calls that
// name $$$.SUB (in any case, attribute bits ignored).
#include "cpm/submit_watch.h"

#include <array>

#include "cpm/services.h"

namespace {

enum class Written : uint8_t { Finished, NotClosed, Failed };
std::array<Written, 27> drives{};  // index 1 = A:

// The drive (1-26) of an FCB that names $$$.SUB in any case (the host
// finds it so), else 0.
uint8_t SubmitFileDrive(uint16_t fcb) {
    static const char kName[] = "$$$     SUB";
    for (unsigned i = 0; i < 11; ++i) {
        uint8_t c = ImageByte(fcb, kFcbName + i) & 0x7F;
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        if (c != uint8_t(kName[i])) return 0;
    }
    uint8_t drive = ImageByte(fcb, kFcbDrive);
    if (drive == 0) {
        uint16_t current = 0;
        uint32_t driveMap = 0;
        DosQCurDisk(&current, &driveMap);
        drive = uint8_t(current);
    }
    return drive <= 26 ? drive : 0;
}

}  // namespace

void WatchSubmitFile(uint8_t function, uint16_t fcb) {
    constexpr uint8_t kClose = 16, kDelete = 19, kWrite = 21, kMake = 22, kRename = 23, kWriteRandom = 34,
                      kWriteZeroFill = 40;
    if (function != kClose && function != kDelete && function != kWrite && function != kMake &&
        function != kRename && function != kWriteRandom && function != kWriteZeroFill)
        return;
    uint8_t drive = SubmitFileDrive(fcb);
    if (drive == 0) return;
    Written& state = drives[drive];
    bool done = function == kWrite || function == kWriteRandom || function == kWriteZeroFill
                    ? cpuRegisters.A == 0
                    : cpuRegisters.A != 0xFF;
    switch (function) {
    case kMake:  // a new, empty file: not finished until closed
        if (done) state = Written::NotClosed;
        break;
    case kClose:
        if (done && state == Written::NotClosed) state = Written::Finished;
        break;
    case kDelete:
    case kRename:  // no $$$.SUB under this name any more
        if (done) state = Written::Finished;
        break;
    default:  // the writes
        if (!done) state = Written::Failed;
        else if (state != Written::Failed) state = Written::NotClosed;
        break;
    }
}

uint32_t TakeUnfinishedSubmitFiles(uint32_t* writeFailed) {
    uint32_t unfinished = 0;
    *writeFailed = 0;
    for (unsigned drive = 1; drive < drives.size(); ++drive) {
        uint32_t bit = uint32_t(1) << (drive - 1);
        if (drives[drive] == Written::NotClosed) unfinished |= bit;
        if (drives[drive] == Written::Failed) *writeFailed |= bit;
        drives[drive] = Written::Finished;
    }
    return unfinished;
}
