// The Z80 processor core of marlin.
#pragma once

#include "machine/machine.h"

extern const ProcessorCore z80Core;
