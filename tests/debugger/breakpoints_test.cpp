// The breakpoint table: which HALT bytes are written, and that the program's
// own bytes always come back.
#include <gtest/gtest.h>

#include "debugger_support.h"

namespace {

// Each test starts from a reset machine whose 100h-3FFh holds ProgramByte values, with 11h at
// 200h, so a HALT found there after removal can only be one that the table left behind.
class BreakpointTable : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        for (unsigned a = 0x100; a < 0x400; ++a) memoryImage[a] = ProgramByte(a);
        memoryImage[0x200] = 0x11;
    }
    // a*7+1 cut to a byte, e.g. 100h gives 701h, kept as 01h; a result equal to kHaltOpcode is
    // replaced by 0 so that program bytes never look like a breakpoint.
    static uint8_t ProgramByte(unsigned a) {
        uint8_t b = uint8_t(a * 7 + 1);
        return b == kHaltOpcode ? 0 : b;
    }
    // Writes the table entry directly, without the commands: defined flag, enabled flag only when
    // asked, and inserted false.
    void DefineUser(unsigned number, uint16_t address, bool enabled = true) {
        breakpointTable[kFirstUserEntry + number] = {
            address, 0, uint8_t(kBreakpointDefinedFlag | (enabled ? kBreakpointEnabled : 0)), false};
    }
    // Checks only the range that SetUp filled.
    static bool NoHaltLeft() {
        for (unsigned a = 0x100; a < 0x400; ++a)
            if (memoryImage[a] == kHaltOpcode) return false;
        return true;
    }
};

}  // namespace

TEST_F(BreakpointTable, GoInsertsEnabledUserBreakpointsAndTemporaries) {
    DefineUser(0, 0x100);
    DefineUser(1, 0x200);
    DefineUser(2, 0x300, false);  // disabled: never written
    SetTemporary(0, 0x150);
    uint8_t at300 = memoryImage[0x300];
    // Go mode writes HALTs at the enabled user addresses and at the temporary's address, and
    // leaves the disabled entry's byte as it was.
    InsertBreakpoints(InsertMode::Go);
    EXPECT_EQ(memoryImage[0x100], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x200], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x150], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x300], at300);
    RemoveBreakpoints();
    // Removal must write back the saved program byte, not a HALT.
    EXPECT_EQ(memoryImage[0x200], 0x11);
    EXPECT_TRUE(NoHaltLeft());
}

TEST_F(BreakpointTable, TraceInsertsOnlyTheTemporaries) {
    DefineUser(0, 0x100);
    SetTemporary(0, 0x102);
    SetTemporary(1, 0x180);
    InsertBreakpoints(InsertMode::Trace);
    EXPECT_NE(memoryImage[0x100], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x102], kHaltOpcode);
    EXPECT_EQ(memoryImage[0x180], kHaltOpcode);
    RemoveBreakpoints();
    EXPECT_TRUE(NoHaltLeft());
}

TEST_F(BreakpointTable, PatchesEveryAddressOnlyOnce) {
    // A temporary on a user breakpoint, and both temporaries on one address
    // (a relative jump by 0): the byte put back must be the program's.
    DefineUser(0, 0x200);
    SetTemporary(0, 0x200);
    SetTemporary(1, 0x200);
    // Only the user entry is marked inserted; the temporaries on the same address are not
    // inserted, so only one saved byte, the program's, is put back.
    InsertBreakpoints(InsertMode::Proceed);
    EXPECT_TRUE(breakpointTable[kFirstUserEntry].inserted);
    EXPECT_FALSE(breakpointTable[0].inserted);
    EXPECT_FALSE(breakpointTable[1].inserted);
    RemoveBreakpoints();
    EXPECT_EQ(memoryImage[0x200], 0x11);

    ClearBreakpoints();
    SetTemporary(0, 0x200);
    SetTemporary(1, 0x200);
    InsertBreakpoints(InsertMode::Trace);
    // Between the two calls the byte at 200h is already a HALT; the check is that removal still
    // writes back 11h.
    InsertBreakpoints(InsertMode::Trace);  // a second call saves no HALT as the program's byte
    RemoveBreakpoints();
    EXPECT_EQ(memoryImage[0x200], 0x11);
}

TEST_F(BreakpointTable, PlantTemporaryInsertsAtOnceUnlessTheAddressIsTaken) {
    PlantTemporary(0, 0x100);
    EXPECT_EQ(memoryImage[0x100], kHaltOpcode);
    // Entry 1 becomes defined but is not inserted, because entry 0 has already patched 100h.
    PlantTemporary(1, 0x100);
    EXPECT_TRUE(breakpointTable[1].flags & kBreakpointDefinedFlag);
    EXPECT_FALSE(breakpointTable[1].inserted);
    PlantTemporary(5, 0x120);  // not a temporary entry: ignored
    // Planting entry 0 again takes its HALT out of 100h and restores the program byte before 110h
    // is patched.
    PlantTemporary(0, 0x110);  // planted again: the first HALT goes
    EXPECT_EQ(memoryImage[0x100], ProgramByte(0x100));
    EXPECT_EQ(memoryImage[0x110], kHaltOpcode);
    RemoveBreakpoints();
    EXPECT_TRUE(NoHaltLeft());
    EXPECT_EQ(memoryImage[0x100], ProgramByte(0x100));
}

TEST_F(BreakpointTable, ClearingUndefinesWithoutTouchingMemory) {
    DefineUser(0, 0x100);
    SetTemporary(0, 0x104);
    ClearTemporaries();
    EXPECT_TRUE(IsBreakpointAddress(0x100));
    EXPECT_FALSE(IsBreakpointAddress(0x104));
    ClearBreakpoints();
    EXPECT_FALSE(IsBreakpointAddress(0x100));
    // With no user entry defined, BL prints nothing.
    EXPECT_EQ(CaptureOutput([] { CommandBreakpointList(""); }), "");
}
