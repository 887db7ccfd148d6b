// CP/M's character devices beside the console: the list device (the
// printer, LST:), the punch (PUN:) and the reader (RDR:), as host files
// that the settings CPM_LST, CPM_PUN and CPM_RDR name. A setting is read at
// the device's first use in a program; its file stays open until the
// program ends.
#pragma once

#include <cstdint>

enum class OutputDevice : uint8_t { List, Punch };

// One byte appended to the device's file. Unset, the byte is dropped; the
// first list output of a program then says in one line where it could go.
// A file that cannot be opened or written is reported once and the rest of
// the program's output to it is dropped.
void WriteDevice(OutputDevice device, uint8_t byte);

// The reader's next byte into *byte, 1Ah at the end of its file (and when
// the file cannot be opened or read). False when CPM_RDR is unset: no byte.
bool ReadReader(uint8_t* byte);

// The program has ended: the files are closed, and the settings are read
// again at the next program's first use.
void EndDevices();
