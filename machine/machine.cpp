// The shared records of the emulated machine and the control transfers.
#include "machine/machine.h"

#include <cstring>

alignas(64) uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};

uint8_t outputMask = 0xFF;
uint16_t debugSetting = 0;
uint16_t breakSetting = 0;

const ProcessorCore* processorCore = nullptr;
bool lastStopWasInterrupt = false;
bool lastStopWasQuitKey = false;
LoopTarget abortTarget = LoopTarget::CommandLoop;

// FE00h-FF59h: six bytes of nothing, the BDOS trap at FE06h, allocation
// vector, BIOS jump table, trap stubs, HALTs of the disk entries, list
// status.
const uint8_t systemAreaImage[kSystemAreaSize] = {
    // 000h-005h: CP/M's serial number; the system keeps nothing here
    0, 0, 0, 0, 0, 0,
    // 006h: BDOS entry
    0xED, 0xED, 0x00, 0xC9,
    // 00Ah-0FFh: allocation vector (246 zero bytes)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 100h: BIOS jump table, 17 entries
    0xC3, 0x33, 0xFF, 0xC3, 0x33, 0xFF, 0xC3, 0x37, 0xFF, 0xC3, 0x3B, 0xFF, 0xC3, 0x3F, 0xFF,
    0xC3, 0x43, 0xFF, 0xC3, 0x47, 0xFF, 0xC3, 0x4B, 0xFF, 0xC3, 0x4F, 0xFF, 0xC3, 0x50, 0xFF,
    0xC3, 0x51, 0xFF, 0xC3, 0x52, 0xFF, 0xC3, 0x53, 0xFF, 0xC3, 0x54, 0xFF, 0xC3, 0x55, 0xFF,
    0xC3, 0x56, 0xFF, 0xC3, 0x59, 0xFF,
    // 133h: trap stubs 03h-09h
    0xED, 0xED, 0x03, 0xC9, 0xED, 0xED, 0x04, 0xC9, 0xED, 0xED, 0x05, 0xC9, 0xED, 0xED, 0x06, 0xC9,
    0xED, 0xED, 0x07, 0xC9, 0xED, 0xED, 0x08, 0xC9, 0xED, 0xED, 0x09, 0xC9,
    // 14Fh: HALTs of the disk entries
    0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76,
    // 156h: LISTST: LD A,FFh; RET
    0x3E, 0xFF, 0xC9,
    // 159h: SECTRAN
    0x76,
};

static_assert(kBdosEntry - kSystemArea == 6 && kAllocationVector - kSystemArea == 10);
static_assert(kAllocationVector + kAllocationVectorBytes == kBiosJumpTable);

void InstallSystemArea() { std::memcpy(memoryImage + kSystemArea, systemAreaImage, kSystemAreaSize); }

void TransferControl(LoopTarget target) { throw ControlTransfer{target}; }
