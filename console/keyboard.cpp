// Keyboard and line input on the host's keyboard services. An extended key
// (function or cursor key) arrives from the host as one record with the
// character code 00h or E0h and a scan code; ReadKey hands it out as two
// characters, keeping the second until the next call. With the WordStar
// editing keys, cursor and editing keys arrive as WordStar's control keys
// instead (one or two characters).
#include <iterator>

#include "console/console.h"
#include "host/host.h"

// One record serves ReadKey and PeekKey.
static KeyData keyRecord;
// Set while the second character of the last key is still to be handed out.
static uint8_t pendingSecond;
static uint8_t secondCharacter;
static KeyMapping keyMapping = KeyMapping::ScanCodes;

namespace {

struct WordStarKey {
    uint8_t scanCode;
    uint8_t first, second;  // second 0: one character
};

// PgDn gives Ctrl-C, WordStar's screen down: the emulator's own break is the
// Ctrl-C key (a signal), which this byte never raises.
const WordStarKey wordStarKeys[] = {
    {0x48, 0x05, 0},    // Up: Ctrl-E
    {0x50, 0x18, 0},    // Down: Ctrl-X
    {0x4B, 0x13, 0},    // Left: Ctrl-S
    {0x4D, 0x04, 0},    // Right: Ctrl-D
    {0x49, 0x12, 0},    // PgUp: Ctrl-R
    {0x51, 0x03, 0},    // PgDn: Ctrl-C
    {0x47, 0x11, 'S'},  // Home: Ctrl-Q S
    {0x4F, 0x11, 'D'},  // End: Ctrl-Q D
    {0x52, 0x16, 0},    // Insert: Ctrl-V
    {0x53, 0x07, 0},    // Delete: Ctrl-G
};

const WordStarKey* WordStarKeyOf(const KeyData& key) {
    if (keyMapping != KeyMapping::WordStar || key.charCode != 0xE0) return nullptr;
    for (const WordStarKey& entry : wordStarKeys)
        if (entry.scanCode == key.scanCode) return &entry;
    return nullptr;
}

}  // namespace

void SetKeyMapping(KeyMapping mapping) { keyMapping = mapping; }

uint8_t ReadKey() {
    if (pendingSecond) {
        pendingSecond = 0;
        return secondCharacter;
    }
    KbdCharIn(&keyRecord, IO_WAIT);
    if (const WordStarKey* key = WordStarKeyOf(keyRecord)) {
        pendingSecond = key->second != 0;
        secondCharacter = key->second;
        return key->first;
    }
    // E0h with scan code 0 is the typed letter Ó and comes alone.
    if (KbdIsExtendedKey(keyRecord)) {
        pendingSecond = 1;
        secondCharacter = keyRecord.scanCode;
    }
    return keyRecord.charCode;
}

bool PeekKey(uint8_t* character) {
    if (pendingSecond) {
        *character = secondCharacter;
        return true;
    }
    KbdPeek(&keyRecord);
    if (!(keyRecord.status & KBD_FINAL_CHAR)) return false;
    const WordStarKey* key = WordStarKeyOf(keyRecord);
    *character = key ? key->first : keyRecord.charCode;
    return true;
}

void DiscardPendingKey() { pendingSecond = 0; }

uint16_t ReadLine(char* buffer, uint16_t capacity) {
    if (capacity == 0) return 0;
    // The previous contents up to a carriage return or zero byte are the
    // template, unless they fill the whole buffer. Measured within the
    // buffer only, so that a buffer without a terminator is never overrun.
    uint16_t template_ = 0;
    while (template_ < capacity && buffer[template_] != '\r' && buffer[template_] != '\0') ++template_;
    if (template_ >= capacity) template_ = 0;
    if (template_ != 0) buffer[template_] = '\r';

    StringInBuf line{capacity, template_};
    if (KbdStringIn(buffer, &line, IO_WAIT) != NO_ERROR) line.count = 0;
    if (line.count >= capacity) line.count = uint16_t(capacity - 1);

    static const char lineFeed = '\n';
    uint16_t written;
    DosWrite(kStdOut, &lineFeed, 1, &written);

    buffer[line.count] = '\0';
    return line.count;
}
