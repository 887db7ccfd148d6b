// CP/M system calls: the trap dispatcher, the BDOS functions and the BIOS
// entries, answered with host files, keyboard and screen.
//
// A program reaches the system through the trap ED ED nn: the BDOS entry at
// FE06h holds trap 0, the BIOS jump table leads to traps 3 to 9, and trap 1
// is this system's own extension (a pause). Every service reads its
// arguments from cpuRegisters and the memory image and leaves its results in
// cpuRegisters.
//
// Addresses taken from the program (FCBs, strings, record buffers) wrap at
// FFFFh to 0000h, as the processor's own address arithmetic does: nothing
// outside the 64 KiB image is ever read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/host.h"

// Called by a core for the trap ED ED nn at trapAddress. The core has written
// its working registers to cpuRegisters before the call and reloads them
// afterwards; execution continues at trapAddress + 3. Sets pcHeldAside /
// heldPc while the service runs. A service that ends the program does not
// return (ControlTransfer).
void DispatchTrap(uint8_t trapNumber, uint16_t trapAddress);

// Trap 0: the BDOS function in C (B ignored), parameter in DE.
void DispatchBdos();

// Counts the traps (wraps); lets the idle watch see calls between polls.
extern uint32_t trapSerial;
// Told by the console status services when they found no key: may wait a
// few milliseconds for the terminal when the program only polls in a circle.
void ConsolePollFoundNoKey();

// The BDOS record buffer address (0080h at every program start).
extern uint16_t dmaAddress;

// Closes every file of openFiles, newest first, and empties the list.
void CloseOpenFiles();

// ------------------------------------------------------------------- FCB ---

// The 36-byte CP/M file control block as this system uses it. Bytes 16-35
// are private to the file functions while the file is open. Programs keep
// FCBs anywhere in the image, so the services address them by offset (with
// wrap at FFFFh); the record documents the layout and serves the builders.
#pragma pack(push, 1)
struct Fcb {
    uint8_t drive;            // 0 current drive, 1 = A: ... 16 = P:
    uint8_t name[8];          // blank-filled, bit 7 ignored
    uint8_t type[3];          // bit 7: T1 read-only, T2 hidden, T3 archive
    uint8_t extent;           // EX, 0-31 in a module
    uint8_t s1;               // not used
    uint8_t module;           // S2: modules of 32 extents (8 MiB: 16 modules)
    uint8_t recordCount;      // RC of the current extent (0-80h)
    uint8_t handle[2];        // host handle, little-endian
    uint8_t lastExtent;       // EX of the extent that holds the end of the file
    uint8_t lastRecords;      // records in that extent (0-127)
    uint8_t work[4];          // open action code, then the position of the last record moved
    uint8_t lastModule;       // module of the extent that holds the end
    uint8_t unused[7];
    uint8_t currentRecord;    // CR, 0-127
    uint8_t randomRecord[3];  // R0 (low), R1, R2
};
#pragma pack(pop)
static_assert(sizeof(Fcb) == 36);

enum : uint8_t {
    kFcbDrive = offsetof(Fcb, drive),
    kFcbName = offsetof(Fcb, name),
    kFcbType = offsetof(Fcb, type),
    kFcbExtent = offsetof(Fcb, extent),
    kFcbModule = offsetof(Fcb, module),
    kFcbRecordCount = offsetof(Fcb, recordCount),
    kFcbHandle = offsetof(Fcb, handle),
    kFcbLastExtent = offsetof(Fcb, lastExtent),
    kFcbLastRecords = offsetof(Fcb, lastRecords),
    kFcbWork = offsetof(Fcb, work),
    kFcbLastModule = offsetof(Fcb, lastModule),
    kFcbCurrentRecord = offsetof(Fcb, currentRecord),
    kFcbRandomRecord = offsetof(Fcb, randomRecord),
    kFcbSize = sizeof(Fcb),
};

// Bytes of a file read ahead for a run of sequential reads (records.cpp).
// Writes through the same open file change them as they change the host
// file, so they never differ from it.
struct ReadAhead {
    std::unique_ptr<uint8_t[]> bytes;  // taken at the first run
    uint32_t start = 0, length = 0;    // the host file's bytes [start, start + length)
    bool atEnd = false;                // the file ends at start + length
    uint32_t fill = 0;                 // bytes the last fill asked for (0: no run)
};

// A file opened by the running program (function 15 or 22). Two FCBs of the
// same name share one record and one host handle.
struct OpenFile {
    HFILE handle = 0;
    uint8_t nameKey[12] = {};  // FCB bytes 0-11, bit 7 cleared, drive filled in
    OpenFile* next = nullptr;
    uint32_t size = 0;          // the host file's size as known here (this program's writes included)
    uint32_t nextRead = 0;      // the record after the last one read: reading it goes on in a run
    ReadAhead ahead;
};
// Newest first; emptied by CloseOpenFiles (EndProgram).
extern OpenFile* openFiles;

// "A:NAME.TYP" from the 12 bytes at address (drive, name, type); bit 7 of
// every byte cleared, name and type up to the first blank, case kept,
// question marks kept. hostName needs 15 bytes. Returns false (and builds
// nothing usable) for a name the host must not see: an empty name, or a
// byte that would leave the directory or the drive (. / \ : or a control
// character), or a '*', which CP/M does not treat as a wildcard.
bool FcbToHostName(uint16_t address, char* hostName);
// The same for the name and type at address + 1 with the drive byte given
// instead of the one at address (rename's new name takes the old drive).
bool FcbNameToHostName(uint8_t drive, uint16_t address, char* hostName);
// Host attribute word from bit 7 of T1 (read-only), T2 (hidden), T3 (archive).
uint16_t HostAttributes(uint16_t fcb);
// The record whose name key equals FCB bytes 0-11 (bit 7 cleared); a drive
// byte of 0 stands for the current drive and stays 0 in the FCB. *previous receives the
// record before it (nullptr at the head).
OpenFile* FindOpenFile(uint16_t fcb, OpenFile** previous = nullptr);

// ------------------------------------------------------- disk parameters ---

// Fills the disk parameter block at FF5Ah and the allocation vector at FE0Ah
// from the allocation figures of a drive.
void FillDiskParameters(const FsAllocate& figures);
