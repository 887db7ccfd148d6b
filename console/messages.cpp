// Host messages by number: the text comes from the host's message catalogue
// with the inserts filled in and goes to standard output as delivered.
#include "console/console.h"
#include "host/host.h"
#include "tackle/tackle.h"

// The text of the last message fetched.
static char messageBuffer[256];

void ShowHostMessage(uint16_t number, const char* const* inserts, uint16_t insertCount) {
    if (inserts == nullptr) insertCount = 0;
    uint16_t length = 0;
    // The fetch's status is not examined: whatever text the host hands back
    // (also its text for an unknown number) is shown.
    DosTrueGetMessage(inserts, insertCount, messageBuffer, sizeof messageBuffer, number, &length);
    if (length > sizeof messageBuffer) length = sizeof messageBuffer;
    DosPutMessage(kStdOut, length, messageBuffer);
}

void ShowTextOrMessage(uint16_t status, const char* text) {
    if (status == 0)
        UTLPRTSTR(text);
    else
        ShowHostMessage(status);
}
