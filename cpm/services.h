// Internal to the CP/M system calls: the handlers behind the trap and BDOS
// tables, and the helpers they share for image access and register results.
#pragma once

#include <cstdint>

#include "cpm/cpm.h"
#include "machine/machine.h"

// ------------------------------------------------------------ image access ---

// A byte at base + offset; addresses wrap at FFFFh like the processor's.
inline uint8_t& ImageByte(uint16_t base, unsigned offset) { return memoryImage[uint16_t(base + offset)]; }
void CopyFromImage(uint16_t address, uint8_t* destination, unsigned count);
void CopyToImage(uint16_t address, const uint8_t* source, unsigned count);
void FillImage(uint16_t address, uint8_t value, unsigned count);

// ---------------------------------------------------------------- results ---

// Results as CP/M 2.2 returns them: a byte in A and L with H = B = 0, a
// word in HL with A = L and B = H.
inline void SetByteResult(uint8_t value) {
    cpuRegisters.A = cpuRegisters.L = value;
    cpuRegisters.H = cpuRegisters.B = 0;
}
inline void SetWordResult(uint16_t value) {
    cpuRegisters.SetHL(value);
    cpuRegisters.A = cpuRegisters.L;
    cpuRegisters.B = cpuRegisters.H;
}

constexpr uint8_t kBdosOk = 0x00, kBdosEndOfFile = 0x01, kBdosSeekPastEnd = 0x06, kBdosFailure = 0xFF;
// Write errors: no directory entry for a new extent, no room for the data.
constexpr uint8_t kBdosDirectoryFull = 0x01, kBdosDiskFull = 0x02;

// One byte of the program's screen output, one host write.
void WriteScreenByte(uint8_t character);

// The host name exists and is no directory.
bool NamesAFile(const char* hostName);

// Unlinks a record of openFiles (previous: the one before it, or nullptr
// at the head) and frees it; the host handle is not touched.
void ReleaseOpenFile(OpenFile* file, OpenFile* previous);

// Closes every file of the program whose name the FCB's name matches
// (drive filled in, '?' matches any byte, letters in either case), before
// a delete, rename or make of that name: CP/M has no notion of an open
// file. FCBs that still name such a file find it by name again.
void CloseFilesNamed(uint16_t fcb);

// ---------------------------------------------------------------- records ---

// Moving records with at most one host call each (records.cpp): writes go
// straight to the host file; a run of reads, each of the record after the
// last one read, is served from a read-ahead.

// The 128-byte record at a record number; *count is how many of its bytes
// the file has (0 at the end of the file).
APIRET ReadFileRecord(OpenFile* file, uint32_t record, uint8_t* bytes, uint16_t* count);
// count bytes at position; the read-ahead and the known size follow them.
// A failure may have written part (*written tells how much).
APIRET WriteFileBytes(OpenFile* file, uint32_t position, const uint8_t* bytes, uint16_t count, uint16_t* written);
// Writes zeros from the end of the file up to position, when it ends
// before it (no hole).
APIRET FillWithZeros(OpenFile* file, uint32_t position);

// ------------------------------------------------------------ image drives ---

// image_functions.cpp: what differs on a drive that is a disk image. Each
// answers the call and returns true when the drive (the FCB's, or the
// current one) is an image; false leaves the call to the folder handling.
bool SearchImageFirst();        // 17: the image's own directory entries
bool SearchImageNext();         // 18
bool FillImageParameters();     // 31: the image's parameter block and vector
bool FillImageVector();         // 27: the image's allocation vector
// The FCB's drive (or the current one) is an image.
bool FcbOnImage(uint16_t fcb);

// ------------------------------------------------------------ BDOS handlers ---

using Service = void (*)();

// Console and system functions.
void SystemReset();          // 0
void ConsoleInput();         // 1
void ConsoleOutput();        // 2
void ReaderInput();          // 3
void PunchOutput();          // 4
void ListOutput();           // 5
void DoNothing();            // 8, 28, 37
void GetIobyte();            // 7
void UserCode();             // 32
void ReturnZero();           // 38, 39, 41 on
void DirectConsoleIo();      // 6
void PrintString();          // 9
void ReadConsoleBuffer();    // 10
void ConsoleStatus();        // 11
void ReturnVersion();        // 12

// File functions.
void OpenFileFunction();     // 15
void CloseFileFunction();    // 16
void ReadSequential();       // 20
void WriteSequential();      // 21
void MakeFile();             // 22
void SetDmaAddress();        // 26
void SetFileAttributes();    // 30
void ReadRandom();           // 33
void WriteRandom();          // 34
void SetRandomRecord();      // 36
void WriteRandomZeroFill();  // 40

// Directory and disk functions.
void ResetDiskSystem();      // 13
void SelectDisk();           // 14
void SearchForFirst();       // 17
void SearchForNext();        // 18
void DeleteFile();           // 19
void RenameFile();           // 23
void ReturnLoginVector();    // 24
void ReturnCurrentDisk();    // 25
void GetAllocationVector();  // 27
void GetReadOnlyVector();    // 29
void GetDiskParameters();    // 31
void ComputeFileSize();      // 35

// ------------------------------------------------------------ BIOS traps ---

void HostExtension();        // trap 1
void EndOfProgram();         // traps 2, 3
void BiosConsoleStatus();    // trap 4
void BiosConsoleInput();     // trap 5
void BiosConsoleOutput();    // trap 6
void BiosList();             // trap 7
void BiosPunch();            // trap 8
void BiosReader();           // trap 9
