// The system area as the programs find it after a start.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"

// The table of cases lists the byte runs that must be at fixed addresses once InstallSystemArea
// has run. Each entry's third field is printed when one of its bytes does not match.
TEST(SystemArea, LayoutOfTheInstalledImage) {
    // Filling the whole area with AAh first means a byte the installer leaves alone still reads
    // AAh. The zero runs below can therefore only pass if InstallSystemArea writes those zeros
    // itself.
    std::memset(memoryImage + kSystemArea, 0xAA, kSystemAreaSize);
    InstallSystemArea();
    // The BDOS entry address is checked directly as well as through its trap bytes, because other
    // code takes it from kBdosEntry rather than from the table.
    EXPECT_EQ(kBdosEntry, 0xFE06);
    struct Case { uint16_t address; std::vector<uint8_t> bytes; const char* why; } cases[] = {
        {0xFE00, {0, 0, 0, 0, 0, 0}, "nothing of the system below the BDOS entry"},
        {0xFE06, {0xED, 0xED, 0x00, 0xC9}, "BDOS trap at an address ending in 06h, then RET"},
        {0xFE0A, {0, 0, 0, 0}, "allocation vector starts empty"},
        {0xFEFC, {0, 0, 0, 0}, "and runs up to the BIOS"},
        {0xFF00, {0xC3, 0x33, 0xFF, 0xC3, 0x33, 0xFF, 0xC3, 0x37, 0xFF}, "BOOT, WBOOT, CONST"},
        {0xFF30, {0xC3, 0x59, 0xFF}, "SECTRAN jumps to the last HALT"},
        {0xFF33, {0xED, 0xED, 0x03, 0xC9}, "warm-boot trap"},
        {0xFF4B, {0xED, 0xED, 0x09, 0xC9}, "reader trap"},
        {0xFF4F, {0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76}, "disk entries halt"},
        {0xFF56, {0x3E, 0xFF, 0xC9, 0x76}, "LISTST, then SECTRAN's HALT"},
    };
    // Each case is compared byte by byte from its start address. A failure names the case's reason
    // and the offset, so "+2" in the warm-boot case means address FF35h.
    for (const auto& c : cases)
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(memoryImage[c.address + i], c.bytes[i]) << c.why << " at +" << i;
}
