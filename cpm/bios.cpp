// The BIOS entries behind traps 1 to 9. The disk entries of the jump table
// lead to HALT instructions and never reach the system.
#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/services.h"
#include "devices/devices.h"

// C = 0: pause DE milliseconds, HL = 0. C = 1 and every other sub-function
// do nothing and change no register.
void HostExtension() {
    if (cpuRegisters.C != 0) return;
    {
        ConsoleWaitScope waiting(ConsoleWait::Plain);
        DosSleep(cpuRegisters.DE());
    }
    cpuRegisters.SetHL(0);
}

void EndOfProgram() { LeaveProgram(); }

// A pending Ctrl-C counts as a waiting key (CONIN hands it out as 03h).
void BiosConsoleStatus() {
    uint8_t character;
    if (runControl.load() & kBreakSeen)
        cpuRegisters.A = 0xFF;
    else if (PeekKey(&character))
        cpuRegisters.A = 0xFF;
    else {
        cpuRegisters.A = 0x00;
        ConsolePollFoundNoKey();
    }
}

// A Ctrl-C while CONIN waits is handed out at once as well (the wait is
// marked before the test, so no Ctrl-C falls between them).
void BiosConsoleInput() {
    try {
        ConsoleWaitScope waiting(ConsoleWait::HandsOutBreak);
        if ((runControl.load() & kBreakSeen) == 0) {
            cpuRegisters.A = ReadKey();
            return;
        }
    } catch (const BreakKeyArrived&) {
    }
    runControl.fetch_and(uint8_t(~kBreakSeen));
    cpuRegisters.A = 0x03;
}

void BiosConsoleOutput() {
    cpuRegisters.C &= outputMask;
    WriteScreenByte(cpuRegisters.C);
}

// The character devices (CPM_LST, CPM_PUN, CPM_RDR): C as it is, no
// register changed; the reader's byte in A, which stays as it was while
// CPM_RDR is unset.
void BiosList() { WriteDevice(OutputDevice::List, cpuRegisters.C); }

void BiosPunch() { WriteDevice(OutputDevice::Punch, cpuRegisters.C); }

void BiosReader() {
    uint8_t byte;
    if (ReadReader(&byte)) cpuRegisters.A = byte;
}
