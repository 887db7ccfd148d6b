// At start: a drive variable that names no existing folder is reported
// with one line, instead of the drive silently missing.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ccp/ccp.h"
#include "console/console.h"

void ReportMissingDriveFolders() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("CPM_DRIVE_") + letter;
        const char* folder = std::getenv(name.c_str());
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
