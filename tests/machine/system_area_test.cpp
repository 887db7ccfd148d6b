// The system area as the programs find it after a start.
#include <gtest/gtest.h>

#include "machine/machine.h"

TEST(SystemArea, LayoutOfTheInstalledImage) {
    InstallSystemArea();
    struct Case { uint16_t address; std::vector<uint8_t> bytes; const char* why; } cases[] = {
        {0xFE00, {0xED, 0xED, 0x00, 0xC9}, "BDOS trap then RET"},
        {0xFE04, {0, 0, 0, 0}, "allocation vector starts empty"},
        {0xFF00, {0xC3, 0x33, 0xFF, 0xC3, 0x33, 0xFF, 0xC3, 0x37, 0xFF}, "BOOT, WBOOT, CONST"},
        {0xFF30, {0xC3, 0x59, 0xFF}, "SECTRAN jumps to the last HALT"},
        {0xFF33, {0xED, 0xED, 0x03, 0xC9}, "warm-boot trap"},
        {0xFF4B, {0xED, 0xED, 0x09, 0xC9}, "reader trap"},
        {0xFF4F, {0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76}, "disk entries halt"},
        {0xFF56, {0x3E, 0xFF, 0xC9, 0x76}, "LISTST, then SECTRAN's HALT"},
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(memoryImage[c.address + i], c.bytes[i]) << c.why << " at +" << i;
}
