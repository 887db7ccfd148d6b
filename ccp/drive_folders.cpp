// At start: a drive variable that names no existing folder is reported
// with one line, instead of the drive silently missing; one that names a
// disk image gets the host's line about it (missing, unknown format, not
// fitting, read-only), if any.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ccp/ccp.h"
#include "console/console.h"
#include "host/host.h"

void ReportMissingDriveFolders() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("CPM_DRIVE_") + letter;
        const char* folder = std::getenv(name.c_str());
        if (const char* note = nullptr; HostQImageDriveNote(uint16_t(letter - 'A' + 1), &note)) {
            if (*note != '\0') ShowSystemText((std::string(note) + "\r\n").c_str());
            continue;
        }
        struct stat status;
        if (folder == nullptr || *folder == '\0' || (stat(folder, &status) == 0 && S_ISDIR(status.st_mode)))
            continue;
        // Without its folder A: is the folder the emulator was started in;
        // any other drive does not exist.
        std::string line = std::string("Laufwerk ") + letter + ": " +
                           (letter == 'A' ? "ist der Startordner" : "fehlt") + ": " + name +
                           " nennt keinen vorhandenen Ordner.\r\n";
        ShowSystemText(line.c_str());
    }
}
