// The setting CPM_MHZ: the emulated clock of the timed processor variants.
#include "machine/clock.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace {

constexpr double kSlowestMhz = 0.01;
constexpr double kFastestMhz = 1000.0;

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
        static const char kInvalid[] =
            "CPM_MHZ erlaubt nur 0,01 bis 1000 (MHz); es gilt volle Geschwindigkeit.\r\n";
        VioWrtTTY(kInvalid, sizeof kInvalid - 1);
        return 0;
    }
    SetProcessorClock(mhz);
    return mhz;
}
