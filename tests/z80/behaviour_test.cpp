#include "tests/z80/machine_stand_in.h"
#include <gtest/gtest.h>
