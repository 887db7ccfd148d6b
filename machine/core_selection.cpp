// Which variant of the processor runs this process: CPM_CPU and CPM_MHZ.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/host.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace {

bool SettingIs(const char* name, const char* value) {
    const char* text = nullptr;
    return DosScanEnv(name, &text) == NO_ERROR && text != nullptr && strcasecmp(text, value) == 0;
}

// A valid CPM_MHZ also sets the clock (machine/clock.h).
bool ClockSet() { return ReadClockSetting() > 0; }

}  // namespace

const ProcessorCore& SelectProcessorCore(const ProcessorCoreSet& cores) {
    bool exact = SettingIs("CPM_CPU", "EXACT");
    bool timed = ClockSet();
    const ProcessorCore* chosen = nullptr;
    if (exact && timed) chosen = cores.exactTimed;
    if (!chosen && exact) chosen = cores.exact;
    if (!chosen && timed) chosen = cores.designTimed;
    return chosen ? *chosen : *cores.design;
}
