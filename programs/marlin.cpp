// marlin: the CP/M 2.2 emulator with a Z80.
#include "machine/machine.h"
#include "z80/z80.h"

namespace {
const ProcessorCoreSet z80Cores{&z80Core, &z80ExactCore, &z80TimedCore, &z80ExactTimedCore};
}

int main(int argc, char** argv) { return RunEmulator(z80Cores, argc, argv); }
