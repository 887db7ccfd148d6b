// BDOS console, device and system functions: 0 to 6, 9, 10, 11, 12.
#include <vector>

#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/services.h"
#include "devices/devices.h"

namespace {

// Function 10's own line buffer: the previous line is the template of the
// next call.
char lineBuffer[255];

}  // namespace

void SystemReset() { LeaveProgram(); }

// Echo without outputMask; control characters are echoed like any other. A
// Ctrl-C while the key is awaited ends the program at once (the wait is
// marked before the test, so no Ctrl-C falls between them).
void ConsoleInput() {
    ConsoleWaitScope waiting(ConsoleWait::EndsProgram);
    CheckBreak();
    uint8_t character = ReadKey();
    WriteScreenByte(character);
    SetByteResult(character);
}

void ConsoleOutput() {
    CheckBreak();
    WriteScreenByte(cpuRegisters.E & outputMask);
}

// E = FFh: the waiting key or 00h, no echo. Any other E is written. No
// Ctrl-C test, as in CP/M: a pending Ctrl-C is handed to the input call as
// the key 03h and is used up with it (as BIOS CONIN hands it out), so a
// program that takes ^C as a key of its own (an editor's page down) goes
// on, and one that stops on 03h stops. The output call leaves a pending
// Ctrl-C for the next call that tests for it. With DEBUG ON a Ctrl-C stops
// the program in the debugger and is no key.
void DirectConsoleIo() {
    if (cpuRegisters.E != 0xFF) {
        WriteScreenByte(cpuRegisters.E & outputMask);
        return;
    }
    if ((runControl.load() & kBreakSeen) && debugSetting == 0) {
        runControl.fetch_and(uint8_t(~kBreakSeen));
        return SetByteResult(0x03);
    }
    uint8_t character;
    if (PeekKey(&character)) {
        SetByteResult(ReadKey());
        return;
    }
    SetByteResult(0x00);
    ConsolePollFoundNoKey();
}

// The string up to '$', masked in place, in one host write. It may wrap past
// FFFFh; a string with no '$' anywhere in the image prints nothing and is
// left as it is.
void PrintString() {
    CheckBreak();
    uint16_t start = cpuRegisters.DE();
    unsigned length = 0;
    while (length < 0x10000 && ImageByte(start, length) != '$') ++length;
    if (length == 0x10000) return;
    std::vector<uint8_t> text(length);
    for (unsigned i = 0; i < length; ++i) text[i] = ImageByte(start, i) &= outputMask;
    HostWriteProgramOutput(text.data(), uint16_t(length));
}

namespace {

// The line input without the line feed after it: CP/M ends the line with the
// carriage return alone, and programs write their own line feed. The
// previous line (up to CR or a 0 byte) is the template.
uint16_t ReadLineWithoutFeed(uint16_t capacity) {
    uint16_t template_ = 0;
    while (template_ < capacity && lineBuffer[template_] != '\r' && lineBuffer[template_] != '\0') ++template_;
    if (template_ >= capacity) template_ = 0;
    if (template_ != 0) lineBuffer[template_] = '\r';
    StringInBuf line{capacity, template_};
    if (KbdStringIn(lineBuffer, &line, IO_WAIT) != NO_ERROR) line.count = 0;
    if (line.count >= capacity) line.count = uint16_t(capacity - 1);
    lineBuffer[line.count] = '\0';
    return line.count;
}

}  // namespace

// DE: mx, then the count, then the characters; a 0 byte after them when
// they do not fill the buffer. A Ctrl-C while the line is typed ends the
// program at once.
void ReadConsoleBuffer() {
    ConsoleWaitScope waiting(ConsoleWait::EndsProgram);
    CheckBreak();
    uint16_t buffer = cpuRegisters.DE();
    unsigned maximum = ImageByte(buffer, 0);
    unsigned capacity = maximum + 1 < sizeof lineBuffer ? maximum + 1 : sizeof lineBuffer;
    uint16_t count = ReadLineWithoutFeed(uint16_t(capacity));
    if (count > maximum) count = uint16_t(maximum);  // the line editor's limit, kept here as well
    ImageByte(buffer, 1) = uint8_t(count);
    CopyToImage(uint16_t(buffer + 2), reinterpret_cast<const uint8_t*>(lineBuffer), count);
    if (count < maximum) ImageByte(buffer, 2 + count) = 0;
}

// The character devices (CPM_LST, CPM_PUN, CPM_RDR): E as it is. Without
// CPM_RDR function 3 leaves every register as it was.
void ReaderInput() {
    uint8_t byte;
    if (ReadReader(&byte)) SetByteResult(byte);
}

void PunchOutput() { WriteDevice(OutputDevice::Punch, cpuRegisters.E); }

void ListOutput() { WriteDevice(OutputDevice::List, cpuRegisters.E); }

// The key stays waiting.
void ConsoleStatus() {
    CheckBreak();
    uint8_t character;
    bool ready = PeekKey(&character);
    SetByteResult(ready ? 0xFF : 0x00);
    if (!ready) ConsolePollFoundNoKey();
}

// CP/M 2.2, a word as every 16-bit result: HL = 0022h, A = L, B = H.
void ReturnVersion() { SetWordResult(0x22); }
