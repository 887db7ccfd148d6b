// The setting CPM_MHZ: the emulated clock of the timed processor variants.
#include "machine/clock.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace {

constexpr double kSlowestMhz = 0.01;
constexpr double kFastestMhz = 1000.0;

// Set when CPM_MHZ held something other than a usable clock.
bool clockSettingInvalid = false;

// A decimal number (point or comma) with blanks around it, nothing else.
bool ParseMhz(const char* text, double* mhz) {
    std::string number(text);
    for (char& c : number)
        if (c == ',') c = '.';
    const char* start = number.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    if (*start == 0 || *start == '+' || *start == '-') return false;
    char* end = nullptr;
    double value = std::strtod(start, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // strtod also reads hexadecimal, INF and NAN: only digits and one point here.
    for (const char* p = start; p < end; ++p)
        if (!(*p >= '0' && *p <= '9') && *p != '.' && *p != ' ' && *p != '\t') return false;
    if (end == start || *end != 0) return false;
    *mhz = value;
    return true;
}

}  // namespace

double ReadClockSetting() {
    const char* text = nullptr;
    if (DosScanEnv("CPM_MHZ", &text) != NO_ERROR || text == nullptr) return 0;
    if (text[std::strspn(text, " \t")] == 0) return 0;  // set but empty: as unset
    double mhz = 0;
    if (!ParseMhz(text, &mhz) || mhz < kSlowestMhz || mhz > kFastestMhz) {
        clockSettingInvalid = true;
        return 0;
    }
    SetProcessorClock(mhz);
    return mhz;
}

void ReportClockSetting() {
    if (!clockSettingInvalid) return;
    static const char kText[] =
        "CPM_MHZ ist ung\x81ltig (erlaubt sind 0,01 bis 1000): der Prozessor l\x84uft ungebremst.\r\n";
    VioWrtTTY(kText, sizeof kText - 1);
}
