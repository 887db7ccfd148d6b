// minnow: the CP/M 2.2 emulator with an Intel 8080.
#include "i8080/i8080.h"
#include "machine/machine.h"

namespace {
const ProcessorCoreSet i8080Cores{&i8080Core, &i8080ExactCore, &i8080TimedCore, &i8080ExactTimedCore};
}

int main(int argc, char** argv) { return RunEmulator(i8080Cores, argc, argv); }
