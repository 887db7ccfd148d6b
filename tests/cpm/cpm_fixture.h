// A CP/M machine in the test process: drive A: on a temporary folder, a
// fresh image with the system area and page zero, BDOS calls made straight
// through the trap dispatcher, and .COM programs run on the Z80 core until
// they end. Screen output (standard output) can be captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpm/cpm.h"
#include "machine/machine.h"
#include "tests/support/pty_session.h"

class CpmMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // BDOS function c with DE = de through trap 0; the registers afterwards.
    CpuRegisters Bdos(uint8_t c, uint16_t de = 0);
    // Any trap with the registers as prepared in cpuRegisters.
    void Trap(uint8_t number);

    // An FCB in the image: drive, "NAME    TYP" (11 characters), rest 0.
    void PutFcb(uint16_t address, const char* nameAndType, uint8_t drive = 0);

    // Loads NAME.COM of the test programs and starts it the way the command
    // loop does (system area, page zero, SP FDFEh over a zero word, PC
    // 0100h, DMA 0080h); runs it on core until it ends. Returns what it
    // wrote to the screen.
    std::string RunProgram(const std::string& name, uint8_t mask = 0xFF);
    const ProcessorCore* core = nullptr;  // the exact Z80 (the default) when not set

    // Runs body with standard output going to a file; returns those bytes.
    static std::string CaptureScreen(const std::function<void()>& body);

    static std::vector<uint8_t> ImageBytes(uint16_t address, unsigned count);

    pty::TempFolder folder;
};
