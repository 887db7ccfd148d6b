// CP/M system calls: the trap dispatcher, the BDOS functions and the BIOS
// entries, answered with host files, keyboard and screen.
#pragma once

#include <cstdint>

// Called by a core for the trap ED ED nn at trapAddress. The core has written
// its working registers to cpuRegisters before the call and reloads them
// afterwards; execution continues at trapAddress + 3. Sets pcHeldAside /
// heldPc while the service runs. A service that ends the program does not
// return (ControlTransfer).
void DispatchTrap(uint8_t trapNumber, uint16_t trapAddress);

// The BDOS record buffer address (0080h at every program start).
extern uint16_t dmaAddress;

// Closes every file of openFiles, newest first, and empties the list.
void CloseOpenFiles();
