/*
 * Runs a CP/M machine inside the test process. SetUp points drive A: at the temporary folder
 * through the environment, reinitialises the host and clears the memory image. Bdos and Trap call
 * the trap dispatcher directly with the registers prepared in cpuRegisters, so a test reads its
 * results from the registers and from memoryImage. RunProgram loads a .COM file and runs it inside
 * CaptureScreen, which sends descriptor 1 to a temporary file and returns its bytes. The run
 * counts as a normal end only when a ControlTransfer reaches the command loop.
 */
#include "tests/cpm/cpm_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/host_internal.h"  // FlushScreen: the screen output is buffered
#include "devices/devices.h"
#include "host/host_testing.h"
#include "z80/z80.h"

void CpmMachine::SetUp() {
    setenv("CPM_CHARSET", "CP850", 1);  // screen bytes untranslated
    setenv("CPM_DRIVE_A", folder.Path().c_str(), 1);
    // These are cleared so values from the outer environment never reach HostReinitialise.
    for (const char* device : {"CPM_LST", "CPM_PUN", "CPM_RDR"}) unsetenv(device);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    // This has to follow the setenv calls, because the host reads drive A: and the character set
    // from them.
    HostReinitialise();
    EndDevices();  // as at a program's start
    std::memset(memoryImage, 0, sizeof memoryImage);
    // This has to follow the memset, which would otherwise wipe the system area.
    InstallSystemArea();
    dmaAddress = kDefaultDma;
    // Clearing this drops any break flag that an earlier test left set.
    runControl.store(0);
    outputMask = 0xFF;
    cpuRegisters = CpuRegisters{};
}

void CpmMachine::TearDown() {
    CloseOpenFiles();
    runControl.store(0);
}

// The function number goes in C and its parameter in DE, as a call of 0005h passes them; all other
// registers keep what cpuRegisters held.
CpuRegisters CpmMachine::Bdos(uint8_t c, uint16_t de) {
    cpuRegisters.C = c;
    cpuRegisters.SetDE(de);
    Trap(0);
    return cpuRegisters;
}

void CpmMachine::Trap(uint8_t number) {
    // As a call of 0005h reaches it: the trap at the BDOS entry.
    DispatchTrap(number, kBdosEntry);
}

void CpmMachine::PutFcb(uint16_t address, const char* nameAndType, uint8_t drive) {
    // Clearing the whole FCB zeroes the extent, record count and position bytes; drive 0 means the
    // default drive.
    std::memset(memoryImage + address, 0, kFcbSize);
    memoryImage[address] = drive;
    std::memcpy(memoryImage + address + 1, nameAndType, 11);
}

std::string CpmMachine::CaptureScreen(const std::function<void()>& body) {
    char path[] = "/tmp/cpm-screen-XXXXXX";
    int file = mkstemp(path);
    // Output buffered before body goes to the real standard output. The flush after body makes
    // sure the program's screen bytes are in the file before it is read.
    std::fflush(stdout);
    host::FlushScreen();
    int saved = dup(1);
    dup2(file, 1);
    try {
        body();
    } catch (...) {
        host::FlushScreen();
        dup2(saved, 1);
        close(saved);
        close(file);
        unlink(path);
        throw;
    }
    host::FlushScreen();
    dup2(saved, 1);
    close(saved);
    close(file);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return bytes;
}

std::string CpmMachine::RunProgram(const std::string& name, uint8_t mask) {
    std::ifstream in(pty::TestProgram(name + ".COM"), std::ios::binary);
    std::vector<char> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(program.empty()) << name;
    std::memcpy(memoryImage + kProgramStart, program.data(), program.size());
    InstallSystemArea();
    // Page zero is set to JP FF03h at 0000h, zeros at 0003h and 0004h, and JP to the BDOS entry at
    // 0005h.
    const uint8_t jumps[] = {0xC3, 0x03, 0xFF, 0, 0, 0xC3, uint8_t(kBdosEntry), uint8_t(kBdosEntry >> 8)};
    std::memcpy(memoryImage, jumps, sizeof jumps);
    // The zero word at the top of the stack makes a plain RET from the program jump to 0000h.
    WriteWord(0xFDFE, 0x0000);
    cpuRegisters.SP = 0xFDFE;
    cpuRegisters.PC = kProgramStart;
    dmaAddress = kDefaultDma;
    outputMask = mask;
    abortTarget = LoopTarget::CommandLoop;
    processorCore = core ? core : &z80ExactCore;
    bool ended = false;
    std::string screen = CaptureScreen([&] {
        try {
            ResumeProcessor();
        } catch (const ControlTransfer& transfer) {
            // A ControlTransfer to any other target leaves ended false, so the EXPECT below fails.
            ended = transfer.target == LoopTarget::CommandLoop;
        }
    });
    EXPECT_TRUE(ended) << name << " did not end through the command loop";
    return screen;
}

std::vector<uint8_t> CpmMachine::ImageBytes(uint16_t address, unsigned count) {
    return std::vector<uint8_t>(memoryImage + address, memoryImage + address + count);
}
