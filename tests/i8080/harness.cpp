#include "harness.h"

#include <cstring>

#include "cpm/cpm.h"

// Stand-ins for the machine records and the two calls the core makes.
alignas(64) uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};

void ProcessorStopped(StopCause cause) { throw i8080test::Stopped{cause}; }

void DispatchTrap(uint8_t trapNumber, uint16_t trapAddress) {
    if (i8080test::trapService) i8080test::trapService(trapNumber, trapAddress);
}

namespace i8080test {

std::function<void(uint8_t, uint16_t)> trapService;

void ResetMachine() {
    std::memset(memoryImage, 0, sizeof memoryImage);
    cpuRegisters = CpuRegisters{};
    cpuRegisters.SP = 0xF000;
    cpuRegisters.PC = 0x0100;
    runControl = 0;
    trapService = nullptr;
}

void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) memoryImage[address++] = byte;
}

StopCause RunCore() {
    try {
        i8080Core.resume();
    } catch (const Stopped& stop) {
        return stop.cause;
    }
    throw "the core returned";
}

}  // namespace i8080test
