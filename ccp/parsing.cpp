// Command-line parsing: word tables, drive prefixes, path arguments, target
// names from patterns, and the default FCBs and command tail of page zero.
#include <cstring>

#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "machine/machine.h"

PathArgument sourceArgument;
PathArgument targetArgument;

namespace {

constexpr unsigned kArgumentCapacity = sizeof(PathArgument::dirText);  // 79 characters + zero
constexpr unsigned kNameCapacity = sizeof(PathArgument::nameText);      // 12 characters + zero
constexpr unsigned kMaxRelativeDirectory = 63;

bool IsDirectory(const char* path) {
    uint16_t attribute = 0;
    return DosQFileMode(path, &attribute) == NO_ERROR && (attribute & FILE_DIRECTORY) != 0;
}

}  // namespace

bool LookupWord(const char* position, WordTable table, const char* endSet, uint16_t* value) {
    if (InSet(*position, endSet)) return false;  // an empty word matches nothing
    for (const WordTableEntry* entry = table; entry->word[0] != 0; ++entry) {
        const char* text = position;
        const char* word = entry->word;
        while (*word != 0 && !InSet(*text, endSet) && ToUpper(*text) == *word) {
            ++text;
            ++word;
        }
        if (*word == 0 && InSet(*text, endSet)) {
            *value = entry->value;
            return true;
        }
    }
    return false;
}

APIRET RequireEndOfLine(const char* position) { return *position == 0 ? NO_ERROR : 1003; }

APIRET CheckDrivePrefix(const char* position, uint16_t* drive) {
    *drive = 0;
    if (MeasureWord(position, SeparatorSet) < 2 || position[1] != ':') return NO_ERROR;
    char letter = ToUpper(position[0]);
    if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
    uint16_t number = uint16_t(letter - 'A' + 1);
    if ((ccpDriveMap & (uint32_t(1) << (number - 1))) == 0) return ERROR_INVALID_DRIVE;
    *drive = number;
    return NO_ERROR;
}

APIRET ParsePathArgument(const char** position, PathArgument* argument) {
    const char* p = *position;
    uint16_t drive = 0;
    if (APIRET error = CheckDrivePrefix(p, &drive)) return error;

    std::memset(argument, 0, sizeof *argument);
    char* dir = argument->dirText;
    unsigned length = 0;
    if (drive != 0) {
        dir[length++] = *p++;
        dir[length++] = *p++;
    }
    if (*p == '\\') dir[length++] = *p++;
    unsigned relativeStart = length;

    for (;;) {
        if (*p == '\\') {
            if (length + 1 >= kArgumentCapacity) return ERROR_PATH_NOT_FOUND;
            dir[length++] = *p++;
        }
        const char* componentStart = p;
        unsigned componentAt = length;
        while (!InSet(*p, NameStopSet)) {
            if (length + 1 >= kArgumentCapacity) return ERROR_PATH_NOT_FOUND;
            dir[length++] = *p++;
        }
        dir[length] = 0;
        if (p == componentStart) break;  // nothing after the last backslash
        if (IsDirectory(dir)) continue;
        // A file, a new name or a pattern: the name part, unless a deeper
        // component follows.
        if (*p == '\\') return ERROR_PATH_NOT_FOUND;
        length = componentAt;
        dir[length] = 0;
        p = componentStart;
        break;
    }

    argument->dirEnd = uint16_t(length);
    if (length - relativeStart > kMaxRelativeDirectory) return ERROR_PATH_NOT_FOUND;

    unsigned nameLength = 0;
    while (!InSet(*p, NameStopSet)) {
        if (nameLength + 1 >= kNameCapacity) return ERROR_PATH_NOT_FOUND;
        argument->nameText[nameLength++] = *p++;
    }
    argument->nameText[nameLength] = 0;
    *position = SkipSet(p, SeparatorSet);
    return NO_ERROR;
}

APIRET RequireArgument(const PathArgument* argument) {
    if (argument->nameText[0] != 0) return NO_ERROR;
    size_t length = std::strlen(argument->dirText);
    if (length == 0 || argument->dirText[length - 1] == ':') return 1003;
    return NO_ERROR;
}

void DefaultToAllFiles(PathArgument* argument) {
    if (argument->nameText[0] != 0) return;
    size_t length = std::strlen(argument->dirText);
    if (length != 0 && length + 1 < kArgumentCapacity) {
        char last = argument->dirText[length - 1];
        if (last != ':' && last != '\\') {
            argument->dirText[length++] = '\\';
            argument->dirText[length] = 0;
            argument->dirEnd = uint16_t(length);
        }
    }
    std::strcpy(argument->nameText, "*.*");
}

APIRET BuildFullPath(const char* name, const char** fullPath) {
    size_t length = std::strlen(name);
    if (length + 1 > kNameCapacity || sourceArgument.dirEnd + length + 1 > kArgumentCapacity) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::memcpy(sourceArgument.dirText + sourceArgument.dirEnd, name, length + 1);
    *fullPath = sourceArgument.dirText;
    return NO_ERROR;
}

namespace {

// Derives one part (base or type) of a target name from the pattern part at
// *pattern and the found name's part [found, foundEnd). Appends to target.
APIRET DerivePart(const char** pattern, const char* found, const char* foundEnd, char* target,
                  unsigned* targetLength, unsigned targetCapacity) {
    const char* p = *pattern;
    auto emit = [&](char c) {
        if (*targetLength < targetCapacity) target[*targetLength] = c;
        ++*targetLength;
    };
    while (*p != 0 && *p != '.') {
        if (*p == '*') {
            while (found < foundEnd) emit(*found++);
            ++p;
            if (*p != 0 && *p != '.') return ERROR_META_EXPANSION_TOO_LONG;
            break;
        }
        if (*p == '?') {
            if (found < foundEnd) emit(*found++);
        } else {
            emit(*p);
            if (found < foundEnd) ++found;
        }
        ++p;
    }
    *pattern = p;
    return NO_ERROR;
}

}  // namespace

APIRET DeriveTargetName(const char* foundName, const char** fullPath) {
    const char* dot = std::strchr(foundName, '.');
    const char* baseEnd = dot ? dot : foundName + std::strlen(foundName);
    const char* type = dot ? dot + 1 : baseEnd;
    const char* typeEnd = type + std::strlen(type);

    char target[32];
    unsigned length = 0, characters = 0;
    const char* pattern = targetArgument.nameText;
    if (APIRET error = DerivePart(&pattern, foundName, baseEnd, target, &length, sizeof target - 1)) return error;
    characters = length;
    if (*pattern == '.') {
        ++pattern;
        if (length < sizeof target - 1) target[length] = '.';
        ++length;
        unsigned before = length;
        if (APIRET error = DerivePart(&pattern, type, typeEnd, target, &length, sizeof target - 1)) return error;
        characters += length - before;
        if (*pattern == '.') return ERROR_META_EXPANSION_TOO_LONG;
        // An empty type leaves no dot behind: the original file system
        // dropped a trailing dot, a Linux one would keep it in the name.
        if (length == before) --length;
    }
    if (characters > kNameCapacity - 1) return ERROR_FILENAME_EXCED_RANGE;
    // Behind a directory part of the full 63 characters that DefaultToAllFiles
    // ended with a backslash, a name of 12 characters and its dot do not fit.
    if (targetArgument.dirEnd + length + 1 > kArgumentCapacity) return ERROR_FILENAME_EXCED_RANGE;
    target[length] = 0;
    std::memcpy(targetArgument.dirText + targetArgument.dirEnd, target, length + 1);
    *fullPath = targetArgument.dirText;
    return NO_ERROR;
}

namespace {

// Where CP/M's command processor ends a name or a type in the default FCBs:
// a blank, = : ; < > and the end of the line ("." ends the name and the
// type), and this command line's other separators (tab, comma). The left
// arrow "_" of CP/M's PIP is left in names: Linux file names use it.
const char kFcbDelimiterSet[] = "=:;<>,\n \t";

// One 8- or 3-character field from p, up to a member of endSet or (when
// dotEnds) a ".": upper-cased, "*" fills the rest with "?", characters past
// the width skipped, blanks after. Returns the character that ended it.
const char* FillField(const char* p, unsigned width, const char* endSet, bool dotEnds, char* field) {
    unsigned filled = 0;
    for (; !InSet(*p, endSet) && !(dotEnds && *p == '.'); ++p) {
        if (filled == width) continue;
        if (*p == '*') {
            while (filled < width) field[filled++] = '?';
        } else {
            field[filled++] = ToUpper(*p);
        }
    }
    while (filled < width) field[filled++] = ' ';
    return p;
}

// Name and type: the name ends at "." unless dotIsName; the type after that
// "." ends at a further "." only with typeEndsAtDot.
const char* FillNameAndType(const char* p, unsigned extraBlanks, char* destination, const char* endSet,
                            bool dotIsName, bool typeEndsAtDot) {
    p = FillField(p, 8, endSet, !dotIsName, destination);
    for (unsigned i = 0; i < extraBlanks; ++i) destination[8 + i] = ' ';
    char* type = destination + 8 + extraBlanks;
    if (*p != '.') {
        std::memset(type, ' ', 3);
        return p;
    }
    return FillField(p + 1, 3, endSet, typeEndsAtDot, type);
}

}  // namespace

// A word that begins with "." keeps its dots in the name field, so that the
// names . and .. stay whole.
const char* FormatFcbName(const char* position, unsigned extraBlanks, char* destination) {
    return FillNameAndType(position, extraBlanks, destination, SeparatorSet, *position == '.', false);
}

const char* BuildDefaultFcb(const char* position, uint16_t fcbAddress) {
    const char* p = position;
    uint8_t drive = 0;
    if (MeasureWord(p, SeparatorSet) >= 2 && p[1] == ':') {
        drive = uint8_t(ToUpper(p[0]) - 0x40);
        p += 2;
    }
    memoryImage[fcbAddress] = drive;
    // Only . and .. themselves are names made of dots; anywhere else a "."
    // begins the type (the second FCB of A.B.C is the type C).
    const char* afterDots = p[0] == '.' ? (p[1] == '.' ? p + 2 : p + 1) : p;
    bool dotIsName = afterDots != p && InSet(*afterDots, kFcbDelimiterSet) && *afterDots != '.';
    p = FillNameAndType(p, 0, reinterpret_cast<char*>(memoryImage + fcbAddress + 1), kFcbDelimiterSet, dotIsName,
                        true);
    std::memset(memoryImage + fcbAddress + 12, 0, 24);
    return p;
}

void BuildCommandTail(const char* position) {
    // As CP/M's command processor stores it: the blank that follows the
    // command word, then the arguments. 127 characters fill 0081h-00FFh; the
    // zero byte follows only when there is room before the program at 0100h.
    constexpr size_t kRoom = 127;
    size_t length = 0;
    if (*position != '\0') {
        memoryImage[kDefaultDma + 1 + length++] = ' ';
        for (; position[0] != '\0' && length < kRoom; ++position)
            memoryImage[kDefaultDma + 1 + length++] = uint8_t(ToUpper(*position));
    }
    memoryImage[kDefaultDma] = uint8_t(length);
    if (length < kRoom) memoryImage[kDefaultDma + 1 + length] = 0;
}
