/*
 * Supplies the records and the two calls the core links against, so a test drives the core
 * directly. ProcessorStopped throws Stopped, which RunCore catches to return the cause, and
 * DispatchTrap forwards to trapService when one is set. ResetMachine clears memory, registers,
 * runControl and the service before each case. RunComProgram installs a service that collects
 * console output and ends the run by throwing out of the core.
 */
#include "harness.h"

#include <cstring>
#include <fstream>
#include <iterator>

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

#ifndef I8080_TESTED_CORE
#define I8080_TESTED_CORE i8080Core
#endif

namespace i8080test {

const ProcessorCore& testedCore = I8080_TESTED_CORE;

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

StopCause RunCore(const ProcessorCore& core) {
    try {
        core.resume();
    } catch (const Stopped& stop) {
        return stop.cause;
    }
    throw "the core returned";
}

namespace {
struct ProgramEnded {};
}  // namespace

bool LoadComProgram(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ResetMachine();
    for (size_t i = 0; i < bytes.size(); ++i) memoryImage[0x100 + i] = uint8_t(bytes[i]);
    // Each stub ends in C9h (RET), so a trap service that returns sends the program back behind
    // its CALL 0005h.
    Poke(0x0000, {0xC3, 0x03, 0xFF});
    Poke(0x0005, {0xC3, 0x00, 0xFE});
    Poke(0xFE00, {0xED, 0xED, 0x00, 0xC9});
    Poke(0xFF03, {0xED, 0xED, 0x03, 0xC9});
    // The stack starts just below the BDOS stub at FE00h and grows down, away from it.
    cpuRegisters.SP = 0xFDFE;
    return true;
}

std::string RunComProgram(const ProcessorCore& core) {
    std::string output;
    trapService = [&](uint8_t number, uint16_t) {
        // Trap 3 ends the run by throwing past the core and RunCore to the catch below; any other
        // trap is served by the BDOS function number in C.
        if (number == 3) throw ProgramEnded{};
        switch (cpuRegisters.C) {
        case 2:
            output += char(cpuRegisters.E);
            break;
        case 9:
            for (uint16_t at = cpuRegisters.DE(); memoryImage[at] != '$'; ++at) output += char(memoryImage[at]);
            break;
        }
    };
    try {
        RunCore(core);
        output += "\n[stopped at " + std::to_string(cpuRegisters.PC) + "]";
    } catch (const ProgramEnded&) {
    }
    return output;
}

}  // namespace i8080test
