// Whether the running program finished the $$$.SUB files it wrote. CP/M
// runs a $$$.SUB only when the program that wrote it closed it after its
// last write: until then its directory entry says it is empty (SUBMIT.COM
// that fails on a full disk never closes it). The BDOS dispatcher shows the
// watch every file call; the command loop asks it after each program.
#pragma once

#include <cstdint>

// After BDOS function `function` with DE = fcb has run (its result in A):
// notes a make, write, close, delete or rename of a file $$$.SUB.
void WatchSubmitFile(uint8_t function, uint16_t fcb);

// The drives (bit 0 = A:) whose $$$.SUB the program made or wrote and did
// not close after its last write; *writeFailed gets those where a write
// failed (closed or not). Forgets what it returns.
uint32_t TakeUnfinishedSubmitFiles(uint32_t* writeFailed);
