// The trap dispatcher and the BDOS function table.
#include <iterator>

#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/services.h"
#include "cpm/submit_watch.h"
#include "cpm/trace.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

// Trap numbers 0 to 9; higher numbers have no entry.
const Service trapTable[10] = {
    DispatchBdos,       // 0 BDOS call
    HostExtension,      // 1 pause (this system's own)
    EndOfProgram,       // 2 end of program
    EndOfProgram,       // 3 BOOT, WBOOT
    BiosConsoleStatus,  // 4 CONST
    BiosConsoleInput,   // 5 CONIN
    BiosConsoleOutput,  // 6 CONOUT
    BiosList,           // 7 LIST
    BiosPunch,          // 8 PUNCH
    BiosReader,         // 9 READER
};

// BDOS functions 0 to 40; numbers above 40 are answered like 38 and 39.
const Service bdosTable[41] = {
    SystemReset,          // 0
    ConsoleInput,         // 1
    ConsoleOutput,        // 2
    ReaderInput,          // 3
    PunchOutput,          // 4
    ListOutput,           // 5
    DirectConsoleIo,      // 6
    GetIobyte,            // 7
    DoNothing,            // 8 set IOBYTE
    PrintString,          // 9
    ReadConsoleBuffer,    // 10
    ConsoleStatus,        // 11
    ReturnVersion,        // 12
    ResetDiskSystem,      // 13
    SelectDisk,           // 14
    OpenFileFunction,     // 15
    CloseFileFunction,    // 16
    SearchForFirst,       // 17
    SearchForNext,        // 18
    DeleteFile,           // 19
    ReadSequential,       // 20
    WriteSequential,      // 21
    MakeFile,             // 22
    RenameFile,           // 23
    ReturnLoginVector,    // 24
    ReturnCurrentDisk,    // 25
    SetDmaAddress,        // 26
    GetAllocationVector,  // 27
    DoNothing,            // 28 write protect disk
    GetReadOnlyVector,    // 29
    SetFileAttributes,    // 30
    GetDiskParameters,    // 31
    UserCode,             // 32
    ReadRandom,           // 33
    WriteRandom,          // 34
    ComputeFileSize,      // 35
    SetRandomRecord,      // 36
    DoNothing,            // 37 reset drive
    ReturnZero,           // 38 access drive (CP/M 3)
    ReturnZero,           // 39 free drive (CP/M 3)
    WriteRandomZeroFill,  // 40
};

// Clears pcHeldAside however the service is left (also by a transfer).
struct HeldPcScope {
    explicit HeldPcScope(uint16_t trapAddress) { HoldPcAside(trapAddress); }
    ~HeldPcScope() { ReleaseHeldPc(); }
};

}  // namespace

void DispatchTrap(uint8_t trapNumber, uint16_t trapAddress) {
    if (trapNumber >= std::size(trapTable)) {
        ShowSystemFailure("falscher Software-Interrrupt \"int xx\"\r\n");
        return;
    }
    ++trapSerial;
    HeldPcScope scope(trapAddress);
    if (traceState != TraceState::Off) [[unlikely]] {
        TraceService(trapNumber, trapTable[trapNumber]);
        return;
    }
    trapTable[trapNumber]();
}

void DispatchBdos() {
    uint8_t function = cpuRegisters.C;
    uint16_t parameter = cpuRegisters.DE();
    if (function < std::size(bdosTable)) bdosTable[function]();
    else if (function == 108) ProgramReturnCode();  // CP/M 3's program return code
    else ReturnZero();
    WatchSubmitFile(function, parameter);
}

void DoNothing() {}

// The IOBYTE lives at 0003h; only the program uses it.
void GetIobyte() { SetByteResult(memoryImage[0x0003]); }

// E = FFh asks for the user area: the one in force on an image drive, 0
// on a folder drive (it has one). Another E sets it (0-15) for the image
// drives until the program ends.
void UserCode() {
    if (cpuRegisters.E == 0xFF) SetByteResult(HostDriveIsImage(0) ? HostQUserArea() : 0);
    else HostSetUserArea(uint8_t(cpuRegisters.E & 0x0F));
}

// What CP/M 2.2 answers for functions it does not have.
void ReturnZero() { SetWordResult(0); }

// --------------------------------------------------------------- helpers ---

void CopyFromImage(uint16_t address, uint8_t* destination, unsigned count) {
    for (unsigned i = 0; i < count; ++i) destination[i] = memoryImage[uint16_t(address + i)];
}

void CopyToImage(uint16_t address, const uint8_t* source, unsigned count) {
    for (unsigned i = 0; i < count; ++i) memoryImage[uint16_t(address + i)] = source[i];
}

void FillImage(uint16_t address, uint8_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) memoryImage[uint16_t(address + i)] = value;
}

// Errors of the screen write are ignored.
void WriteScreenByte(uint8_t character) { HostWriteProgramOutput(&character, 1); }
