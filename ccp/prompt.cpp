// Prompt expansion and the two status lines.
#include <cstring>
#include <string>

#include "ccp/ccp_internal.h"
#include "ccp/dates.h"
#include "console/console.h"
#include "tackle/tackle.h"

// Written whole into the prompt by its $V sequence.
const char versionText[] =
    "CP/M - Emulator f\x81r Z80\r\n"
    "OS/2 - Version 2.1 (Linux-Fassung, frei verwendbar)";

namespace {

// The colour parameter of each line ("42", "41") is at kColourOffset.
constexpr size_t kColourOffset = 13;
// Kept writable rather than const: UseMonochromeStatusLines overwrites its colour digits in place,
// and DropStatusLines empties it.
char emulatorStatusLine[] =
    "\x1b[s\x1b[1;1H\x1b[1;42m\x1b[K CP/M-Emulator       Strg+Esc = Programmauswahl\x1b[0m\x1b[u";
char debuggerStatusLine[] =
    "\x1b[s\x1b[1;1H\x1b[1;41m\x1b[K Z80 - Debugger      Strg+Esc = Programmauswahl"
    "                ? = Hilfetext\x1b[0m\x1b[u";
// Any edit that changes either line's length stops the build here.
static_assert(sizeof emulatorStatusLine - 1 == 73);
static_assert(sizeof debuggerStatusLine - 1 == 102);

// Key and replacement pairs of the single-character sequences.
constexpr char kSimpleSequences[] = "$$B|E\x1bG>L<Q=";

// Appends the drive letter, turning drive 1 into 'A' through + 0x40, then a backslash, then the
// directory that DosQCurDir reports for drive 0, the current drive.
void AppendCurrentDirectory(std::string& out) {
    uint16_t drive = 0;
    uint32_t map = 0;
    DosQCurDisk(&drive, &map);
    out += char(drive + 0x40);
    out += ":\\";
    // The whole directory, however deep: the host says how much room it
    // needs. Only a drive that cannot be read leaves just its root shown.
    char directory[128];
    // Goes in as the buffer size; on ERROR_BUFFER_OVERFLOW it comes back as the size needed, which
    // sizes the second call's buffer.
    uint16_t length = sizeof directory;
    APIRET status = DosQCurDir(0, directory, &length);
    if (status == NO_ERROR) {
        out += directory;
    } else if (status == ERROR_BUFFER_OVERFLOW) {
        // Appending through c_str() stops at the first zero, so the spare room of the string is
        // not copied into the prompt.
        std::string deeper(length, '\0');
        if (DosQCurDir(0, deeper.data(), &length) == NO_ERROR) out += deeper.c_str();
    }
}

}  // namespace

// Replaces the two colour digits at kColourOffset with 07 in both lines, in place.
void UseMonochromeStatusLines() {
    std::memcpy(emulatorStatusLine + kColourOffset, "07", 2);
    std::memcpy(debuggerStatusLine + kColourOffset, "07", 2);
}

void DropStatusLines() {
    emulatorStatusLine[0] = 0;
    debuggerStatusLine[0] = 0;
}

// Expands the named environment variable, or defaultText when it is unset, into one string and
// writes it with a single UTLPRTSTR call.
void ShowPrompt(const char* name, const char* defaultText) {
    const char* text = nullptr;
    if (DosScanEnv(name, &text) != NO_ERROR || text == nullptr) text = defaultText;

    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p != '$') {
            out += *p;
            continue;
        }
        if (*++p == 0) break;  // a "$" at the very end writes nothing
        // Upper-cased, so $p and $P mean the same.
        char key = ToUpper(*p);
        const char* simple = nullptr;
        // Steps over key and replacement pairs; for $B the key B matches the second pair and
        // writes |.
        for (const char* pair = kSimpleSequences; *pair != 0; pair += 2) {
            if (*pair == key) simple = pair + 1;
        }
        if (simple != nullptr) {
            out += *simple;
            continue;
        }
        char buffer[48];
        // Filled only for $D and $T.
        DateTime now{};
        switch (key) {
            case '_': out += "\r\n"; break;
            case 'H': out += "\b \b"; break;
            case 'I': out += emulatorStatusLine; break;
            case 'J': out += debuggerStatusLine; break;
            case 'V': out += versionText; break;
            case 'N': {
                uint16_t drive = 0;
                uint32_t map = 0;
                DosQCurDisk(&drive, &map);
                out += char(drive + 0x40);
                break;
            }
            case 'P': AppendCurrentDirectory(out); break;
            case 'U': {
                char digits[4];
                FormatDecimal32(HostQUserArea(), digits);
                out += digits;
                break;
            }
            case 'D':
                DosGetDateTime(&now);
                FormatDate(now, buffer);
                out += buffer;
                break;
            case 'T':
                DosGetDateTime(&now);
                FormatTime(now, buffer);
                out += buffer;
                break;
            default: break;  // any other character writes nothing
        }
    }
    if (!out.empty()) UTLPRTSTR(out.c_str());
}
