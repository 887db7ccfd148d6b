// Which variant of the processor runs this process: CPM_CPU and CPM_MHZ.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/host.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace {

// CPM_CPU: EXACT (the default) or DESIGN, in any case. Another value is
// reported in one line before the banner and the default is used, so that a
// typing error does not silently change what runs.
bool DesignRequested() {
    const char* text = nullptr;
    if (DosScanEnv("CPM_CPU", &text) != NO_ERROR || text == nullptr || *text == 0) return false;
    if (strcasecmp(text, "DESIGN") == 0) return true;
    if (strcasecmp(text, "EXACT") != 0) {
        static const char kUnknown[] = "CPM_CPU kennt nur EXACT und DESIGN; es gilt EXACT.\r\n";
        VioWrtTTY(kUnknown, sizeof kUnknown - 1);
    }
    return false;
}

// A valid CPM_MHZ also sets the clock (machine/clock.h).
bool ClockSet() { return ReadClockSetting() > 0; }

}  // namespace

const ProcessorCore& SelectProcessorCore(const ProcessorCoreSet& cores) {
    bool exact = !DesignRequested();
    bool timed = ClockSet();
    const ProcessorCore* chosen = nullptr;
    if (exact && timed) chosen = cores.exactTimed;
    if (!chosen && exact) chosen = cores.exact;
    if (!chosen && timed) chosen = cores.designTimed;
    return chosen ? *chosen : *cores.design;
}
