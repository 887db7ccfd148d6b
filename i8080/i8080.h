// The Intel 8080 processor core of minnow.
#pragma once

#include "machine/machine.h"

extern const ProcessorCore i8080Core;
