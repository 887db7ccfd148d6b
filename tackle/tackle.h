// tackle: the utility library shared by marlin and minnow. Six exported
// functions with C linkage; every one returns a 16-bit status (0 or a host
// error number).
#pragma once

#include <cstdint>

#if defined(TACKLE_BUILD)
#define TACKLE_API extern "C" __attribute__((visibility("default")))
#else
#define TACKLE_API extern "C"
#endif

struct PathInfo {
    uint16_t flags;            // 1: names a file or nothing; 2: directory part / directory; 4: drive prefix
    uint16_t directoryOffset;  // 2 on success, 0 on failure
    uint16_t fileOffset;       // first character after the last backslash (flag 1 only)
};

TACKLE_API uint16_t UTLPRTSTR(const char* text);
TACKLE_API uint16_t UTLPRTLN(const char* text);
TACKLE_API uint16_t UTLENVCLR(const char* name);
TACKLE_API uint16_t UTLENVSET(const char* text);
TACKLE_API uint16_t UTLPARSEPATH(const char* path, char* buffer, uint16_t pathLength, uint16_t* size,
                                 PathInfo* info);
TACKLE_API uint16_t UTLEVALPATH(const char* path, char* buffer, uint16_t* size);
