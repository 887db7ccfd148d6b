// Runs keyboard and line input steps at a terminal and reports each result
// in hex, for the pseudo-terminal tests. One step per argument:
//   k         ReadKey            -> "K xx"
//   p         PeekKey            -> "P xx" when ready, "P --" when not
//   w         PeekKey until ready (the key stays) -> "W xx"
//   t:TEXT    line buffer := TEXT and its zero byte (the next template)
//   lN        ReadLine with capacity N -> "L count: xx xx ... 00"
// Before a step that waits, "> step" is written so the test knows when to type.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "host/host.h"

static void Say(const std::string& text) {
    std::string line = text + "\r\n";
    uint16_t written;
    DosWrite(kStdOut, line.data(), uint16_t(line.size()), &written);
}

static std::string Hex(uint8_t value) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value);
    return digits;
}

int main(int argc, char** argv) {
    HostEnterConsoleMode();
    static char lineBuffer[256];
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        uint8_t c = 0;
        switch (step[0]) {
            case 'k':
                Say("> k");
                c = ReadKey();
                Say("K " + Hex(c));
                break;
            case 'p':
                Say(PeekKey(&c) ? "P " + Hex(c) : "P --");
                break;
            case 'w':
                Say("> w");
                while (!PeekKey(&c)) usleep(1000);
                Say("W " + Hex(c));
                break;
            case 't':
                std::strncpy(lineBuffer, step + 2, sizeof lineBuffer - 1);
                break;
            case 'l': {
                Say("> l");
                uint16_t count = ReadLine(lineBuffer, uint16_t(std::atoi(step + 1)));
                std::string report = "L " + std::to_string(count) + ":";
                for (uint16_t j = 0; j <= count; ++j) report += " " + Hex(uint8_t(lineBuffer[j]));
                Say(report);
                break;
            }
        }
    }
    Say("END");
    HostLeaveConsoleMode();
    return 0;
}
