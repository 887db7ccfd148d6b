// Editing the process environment block: NAME=VALUE entries each ended by a
// zero byte, an empty entry ending the list, then the program's path and
// command line, which are kept as they are. The host mirrors every resize
// of the block into the process environment.
#include <cstring>

#include "host/host.h"
#include "tackle/data.h"
#include "tackle/tackle.h"

static constexpr APIRET kTextTooLong = 384;

uint16_t UTLENVCLR(const char* name) {
    const char* value = nullptr;
    APIRET status = DosScanEnv(name, &value);
    if (status != NO_ERROR) return status;

    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    status = DosGetEnv(&block, &size, &commandOffset);
    if (status != NO_ERROR) return status;

    // The definition runs from the name to the value's zero byte.
    char* begin = const_cast<char*>(value) - (std::strlen(name) + 1);
    char* end = const_cast<char*>(value) + std::strlen(value) + 1;
    if (begin < block || end > block + size) return ERROR_ENVVAR_NOT_FOUND;
    std::memmove(begin, end, size_t(block + size - end));
    return DosReallocEnv(uint16_t(size - (end - begin)));
}

uint16_t UTLENVSET(const char* text) {
    size_t length = std::strlen(text) + 1;
    if (length > sizeof tackleData.setText) return kTextTooLong;
    char* setText = tackleData.setText;
    std::memcpy(setText, text, length);

    char* equals = std::strchr(setText, '=');
    size_t nameLength = equals ? size_t(equals - setText) : length - 1;
    // A definition without a name could never be found or removed again.
    if (nameLength == 0) return ERROR_INVALID_PARAMETER;
    DosCaseMap(uint16_t(nameLength), setText);

    char name[sizeof tackleData.setText];
    std::memcpy(name, setText, nameLength);
    name[nameLength] = '\0';
    APIRET removal = UTLENVCLR(name);
    if (equals == nullptr || equals[1] == '\0') return removal;

    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    APIRET status = DosGetEnv(&block, &size, &commandOffset);
    if (status != NO_ERROR) return status;
    if (size + length > 0xFFFF) return ERROR_NOT_ENOUGH_MEMORY;
    uint16_t newSize = uint16_t(size + length);
    status = DosReallocEnv(newSize);
    if (status != NO_ERROR) return status;
    status = DosGetEnv(&block, &newSize, &commandOffset);
    if (status != NO_ERROR) return status;

    // The list ends at the first empty entry.
    char* listEnd = block;
    while (*listEnd != '\0') listEnd += std::strlen(listEnd) + 1;
    std::memmove(listEnd + length, listEnd, size_t(block + size - listEnd));
    std::memcpy(listEnd, setText, length);
    // The resize above mirrored the block before the new entry was in it;
    // resizing to the same size mirrors it again, now with the entry.
    return DosReallocEnv(newSize);
}
