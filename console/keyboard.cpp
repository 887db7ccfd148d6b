// Keyboard and line input on the host's keyboard services. An extended key
// (function or cursor key) arrives from the host as one record with the
// character code 00h or E0h and a scan code; ReadKey hands it out as two
// characters, keeping the scan code in the key record until the next call.
#include "console/console.h"
#include "host/host.h"

// One record serves ReadKey and PeekKey.
static KeyData keyRecord;
// Set while the scan code of the last extended key is still to be handed out.
static uint8_t pendingScanCode;

uint8_t ReadKey() {
    if (pendingScanCode) {
        pendingScanCode = 0;
        return keyRecord.scanCode;
    }
    KbdCharIn(&keyRecord, IO_WAIT);
    // E0h with scan code 0 is the typed letter Ó and comes alone.
    if (KbdIsExtendedKey(keyRecord)) pendingScanCode = 1;
    return keyRecord.charCode;
}

bool PeekKey(uint8_t* character) {
    if (pendingScanCode) {
        *character = keyRecord.scanCode;
        return true;
    }
    KbdPeek(&keyRecord);
    if (!(keyRecord.status & KBD_FINAL_CHAR)) return false;
    *character = keyRecord.charCode;
    return true;
}

void DiscardPendingKey() { pendingScanCode = 0; }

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
