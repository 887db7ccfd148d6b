// Host messages by number and the system's other texts: the text comes
// from the host's message catalogue with the inserts filled in and goes to
// standard output as delivered, or in a scripted run to standard error,
// named after what it is about.
#include <cstring>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

// The text of the last message fetched.
char messageBuffer[256];
bool toErrorOutput = false;
std::string subject;

void Write(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        uint16_t piece = uint16_t(text.size() - done > 0xFFFF ? 0xFFFF : text.size() - done);
        uint16_t written = 0;
        if (DosWrite(toErrorOutput ? kStdErr : kStdOut, text.data() + done, piece, &written) != NO_ERROR) return;
        done += piece;
    }
}

bool EndsLine(const std::string& text) { return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0; }

// "marlin: SUBJECT: " before a failure on standard error, and the line
// ended there.
void ShowFailure(std::string text, const char* about) {
    if (toErrorOutput) {
        if (about != nullptr && *about != 0) text = std::string(emulatorName) + ": " + about + ": " + text;
        if (!EndsLine(text)) text += "\r\n";
    }
    Write(text);
    NoteSystemFailure();
}

}  // namespace

void SendSystemTextsToErrorOutput() { toErrorOutput = true; }

bool SystemTextsGoToErrorOutput() { return toErrorOutput; }

MessageSubject::MessageSubject(std::string_view newSubject) : previous_(subject) { subject = newSubject; }

MessageSubject::~MessageSubject() { subject = previous_; }

void ShowHostMessage(uint16_t number, const char* const* inserts, uint16_t insertCount) {
    if (inserts == nullptr) insertCount = 0;
    uint16_t length = 0;
    // The fetch's status is not examined: whatever text the host hands back
    // (also its text for an unknown number) is shown.
    DosTrueGetMessage(inserts, insertCount, messageBuffer, sizeof messageBuffer, number, &length);
    if (length > sizeof messageBuffer) length = sizeof messageBuffer;
    std::string text(messageBuffer, length);
    if (EndsLine(text))
        ShowFailure(text, subject.c_str());
    else
        Write(text);  // a question: the answer follows on its line
}

void ShowBadArgument(const char* argument) {
    uint16_t length = 0;
    DosTrueGetMessage(nullptr, 0, messageBuffer, sizeof messageBuffer, 1003, &length);
    if (length > sizeof messageBuffer) length = sizeof messageBuffer;
    std::string text = std::string(emulatorName) + ": " + argument + ": " + std::string(messageBuffer, length);
    Write(text);
    NoteSystemFailure();
}

void ShowTextOrMessage(uint16_t status, const char* text) {
    if (status == 0)
        UTLPRTSTR(text);
    else
        ShowHostMessage(status);
}

void ShowSystemText(const char* text) { Write(text); }

void ShowSystemFailure(const char* text) { ShowFailure(text, subject.c_str()); }
