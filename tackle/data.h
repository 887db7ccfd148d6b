// The library's private data, one copy per process: scratch for the calls
// in progress. No state lasts from one call to the next.
#pragma once

#include <cstdint>

struct TackleData {
    char setText[128];   // the NAME=VALUE text being set
    uint16_t drive;      // current drive (1 = A), refreshed by the path routines
    uint32_t driveMap;   // bit 0 = A ... bit 25 = Z
};

extern TackleData tackleData;
