// Upper case in code page 850: a-z and the accented letters that have a
// capital in the code page (ü 81h -> Ü 9Ah, é 82h -> É 90h, ...); every
// other byte (ß, ÿ, symbols) stays. The one case map of the system: the
// host matches file names and DosCaseMap upper-cases with it, and the
// console's ToUpper reads it here without linking the host.
#pragma once

#include <cstdint>

namespace host {

struct Cp850CaseMap {
    uint8_t upper[256];

    constexpr Cp850CaseMap() : upper() {
        constexpr uint8_t pairs[][2] = {
            {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
            {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
            {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
            {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
            {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED},
        };
        for (int i = 0; i < 256; ++i) upper[i] = uint8_t(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
        for (const auto& pair : pairs) upper[pair[0]] = pair[1];
    }
};

inline constexpr Cp850CaseMap kCp850CaseMap{};

}  // namespace host
