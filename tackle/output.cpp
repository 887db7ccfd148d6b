// Text output to standard output.
#include <cstring>

#include "host/host.h"
#include "tackle/data.h"
#include "tackle/tackle.h"

TackleData tackleData;

static const char lineEnd[2] = {'\r', '\n'};

uint16_t UTLPRTSTR(const char* text) {
    if (text == nullptr) return NO_ERROR;
    size_t length = std::strlen(text);
    // One write for every text the system prints; longer texts than the
    // host's 16-bit count are written in pieces.
    while (length > 0) {
        uint16_t piece = length > 0xFFFF ? 0xFFFF : uint16_t(length);
        uint16_t written = 0;
        APIRET status = DosWrite(kStdOut, text, piece, &written);
        if (status != NO_ERROR) return status;
        text += piece;
        length -= piece;
    }
    return NO_ERROR;
}

uint16_t UTLPRTLN(const char* text) {
    APIRET status = UTLPRTSTR(text);
    uint16_t written = 0;
    APIRET endStatus = DosWrite(kStdOut, lineEnd, sizeof lineEnd, &written);
    return status != NO_ERROR ? status : endStatus;
}
