// The system-call trace for program authors (CPM_TRACE=host file). One line
// per call, appended with one write so that a crash loses no line:
//
//   0109 BDOS 20 read sequential: DE=005C A:TEST.DAT EX=00 S2=00 CR=00 DMA=0080 -> A=00 B=00 HL=0000 EX=00 S2=00 CR=01
//
// the return address on the stack, the call by number and CP/M name, the
// registers that carry its input, the FCB's name and record fields where it
// has one, then the registers after it (and the FCB's fields again). A call
// that ends the program ends its line with "-> end of program".
#include "cpm/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "cpm/services.h"
#include "tackle/tackle.h"

TraceState traceState = TraceState::Unread;

namespace {

int traceFile = -1;
// A traced call is running: a program end inside it leaves the file open
// until its line is written.
bool insideCall = false;

void CloseTraceFile() {
    if (traceFile >= 0) close(traceFile);
    traceFile = -1;
}

// What a call takes as input, and so what its line shows.
enum class Input : uint8_t {
    None,
    E,             // a byte in E
    Address,       // an address in DE (string, buffer, DMA, drive vector)
    Fcb,           // DE = FCB: name, EX, S2, CR
    FcbRecord,     // and the record buffer (DMA)
    FcbRandom,     // and R0-R2
    FcbRandomRecord,
    Rename,        // and the new name at FCB + 16
    ConsoleOut,    // BIOS CONOUT: C
    Pause,         // trap 1: C, DE
};

struct Call {
    const char* name;
    Input input;
};

// BDOS functions 0 to 40 (CP/M 2.2's numbers and names).
const Call bdosCalls[] = {
    {"system reset", Input::None},
    {"console input", Input::None},
    {"console output", Input::E},
    {"reader input", Input::None},
    {"punch output", Input::E},
    {"list output", Input::E},
    {"direct console I/O", Input::E},
    {"get IOBYTE", Input::None},
    {"set IOBYTE", Input::E},
    {"print string", Input::Address},
    {"read console buffer", Input::Address},
    {"console status", Input::None},
    {"return version number", Input::None},
    {"reset disk system", Input::None},
    {"select disk", Input::E},
    {"open file", Input::Fcb},
    {"close file", Input::Fcb},
    {"search for first", Input::Fcb},
    {"search for next", Input::None},
    {"delete file", Input::Fcb},
    {"read sequential", Input::FcbRecord},
    {"write sequential", Input::FcbRecord},
    {"make file", Input::Fcb},
    {"rename file", Input::Rename},
    {"return login vector", Input::None},
    {"return current disk", Input::None},
    {"set DMA address", Input::Address},
    {"get allocation vector address", Input::None},
    {"write protect disk", Input::None},
    {"get read-only vector", Input::None},
    {"set file attributes", Input::Fcb},
    {"get disk parameter block address", Input::None},
    {"set/get user code", Input::E},
    {"read random", Input::FcbRandomRecord},
    {"write random", Input::FcbRandomRecord},
    {"compute file size", Input::FcbRandom},
    {"set random record", Input::FcbRandom},
    {"reset drive", Input::Address},
    {"access drive", Input::Address},
    {"free drive", Input::Address},
    {"write random with zero fill", Input::FcbRandomRecord},
};
constexpr uint8_t kBdosCalls = sizeof bdosCalls / sizeof bdosCalls[0];

// Traps 1 to 9: this system's pause and end of program, then the BIOS
// entries by CP/M's BIOS function numbers (WBOOT 1 ... READER 7).
const Call trapCalls[] = {
    {"BDOS", Input::None},
    {"TRAP 1 pause", Input::Pause},
    {"TRAP 2 end of program", Input::None},
    {"BIOS 1 WBOOT", Input::None},
    {"BIOS 2 CONST", Input::None},
    {"BIOS 3 CONIN", Input::None},
    {"BIOS 4 CONOUT", Input::ConsoleOut},
    {"BIOS 5 LIST", Input::ConsoleOut},
    {"BIOS 6 PUNCH", Input::ConsoleOut},
    {"BIOS 7 READER", Input::None},
};

void AppendHex2(std::string& line, uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    line += digits[value >> 4];
    line += digits[value & 15];
}

void AppendHex4(std::string& line, uint16_t value) {
    AppendHex2(line, uint8_t(value >> 8));
    AppendHex2(line, uint8_t(value));
}

void AppendField(std::string& line, const char* label, uint8_t value) {
    line += ' ';
    line += label;
    line += '=';
    AppendHex2(line, value);
}

// "A:NAME.TYP" from the drive byte and the 11 name bytes at address, blanks
// dropped; drive byte 0 (the current drive) shows no drive. A byte outside
// 20h-7Eh (an attribute bit, a control character) and the backslash are
// written as \xHH, so that a line stays one printable line whatever a
// program puts into its FCB.
void AppendName(std::string& line, uint16_t address) {
    line += ' ';
    uint8_t drive = ImageByte(address, 0);
    if (drive >= 1 && drive <= 16) {
        line += char('A' + drive - 1);
        line += ':';
    } else if (drive != 0) {
        line += "dr";
        AppendHex2(line, drive);
        line += ':';
    }
    for (unsigned i = 1; i <= 11; ++i) {
        if (i == 9) line += '.';
        uint8_t c = ImageByte(address, i);
        if (c == ' ') continue;
        if (c < 0x20 || c > 0x7E || c == '\\') {
            line += "\\x";
            AppendHex2(line, c);
        } else {
            line += char(c);
        }
    }
}

// EX, S2 and CR, and R0-R2 for the random functions.
void AppendRecordFields(std::string& line, uint16_t fcb, Input input) {
    AppendField(line, "EX", ImageByte(fcb, kFcbExtent));
    AppendField(line, "S2", ImageByte(fcb, kFcbExtent + 2));
    AppendField(line, "CR", ImageByte(fcb, kFcbCurrentRecord));
    if (input == Input::FcbRandom || input == Input::FcbRandomRecord) {
        AppendField(line, "R0", ImageByte(fcb, kFcbRandomRecord));
        AppendField(line, "R1", ImageByte(fcb, kFcbRandomRecord + 1));
        AppendField(line, "R2", ImageByte(fcb, kFcbRandomRecord + 2));
    }
}

bool HasFcb(Input input) {
    return input == Input::Fcb || input == Input::FcbRecord || input == Input::FcbRandom ||
           input == Input::FcbRandomRecord || input == Input::Rename;
}

void AppendInput(std::string& line, Input input, const CpuRegisters& r) {
    switch (input) {
    case Input::None: return;
    case Input::E: AppendField(line, "E", r.E); return;
    case Input::ConsoleOut: AppendField(line, "C", r.C); return;
    case Input::Address:
        line += " DE=";
        AppendHex4(line, r.DE());
        return;
    case Input::Pause:
        AppendField(line, "C", r.C);
        line += " DE=";
        AppendHex4(line, r.DE());
        return;
    default: break;
    }
    uint16_t fcb = r.DE();
    line += " DE=";
    AppendHex4(line, fcb);
    AppendName(line, fcb);
    if (input == Input::Rename) {
        line += " ->";
        AppendName(line, uint16_t(fcb + 16));
        return;
    }
    AppendRecordFields(line, fcb, input);
    if (input == Input::FcbRecord || input == Input::FcbRandomRecord) {
        line += " DMA=";
        AppendHex4(line, dmaAddress);
    }
}

void AppendResult(std::string& line, Input input, uint16_t fcb) {
    const CpuRegisters& r = cpuRegisters;
    line += " -> A=";
    AppendHex2(line, r.A);
    AppendField(line, "B", r.B);
    line += " HL=";
    AppendHex4(line, r.HL());
    if (HasFcb(input) && input != Input::Rename) AppendRecordFields(line, fcb, input);
}

void WriteLine(std::string& line) {
    line += '\n';
    const char* rest = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = write(traceFile, rest, left);
        if (written <= 0) return;  // a trace that cannot be written is dropped
        rest += written;
        left -= size_t(written);
    }
}

// The setting names a host file (a Linux path), appended to. It is opened
// without waiting: a FIFO that nobody reads is refused at once instead of
// holding the program (and an unattended run) for ever; once open, writes
// wait as for any file.
void ReadSetting() {
    const char* path = nullptr;
    traceState = TraceState::Off;
    if (DosScanEnv("CPM_TRACE", &path) != NO_ERROR || path == nullptr || *path == '\0') return;
    traceFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (traceFile >= 0) {
        int flags = fcntl(traceFile, F_GETFL);
        if (flags < 0 || fcntl(traceFile, F_SETFL, flags & ~O_NONBLOCK) != 0) CloseTraceFile();
    }
    if (traceFile < 0) {
        std::string message = "CPM_TRACE: Die Datei ";
        message += path;
        message += " kann nicht ge\x94" "ffnet werden, die Aufrufe werden nicht protokolliert.\r\n";
        ShowSystemText(message.c_str());
        return;
    }
    traceState = TraceState::On;
}

}  // namespace

void TraceService(uint8_t trapNumber, void (*service)()) {
    if (traceState == TraceState::Unread) ReadSetting();
    if (traceState != TraceState::On) {
        service();
        return;
    }
    const CpuRegisters before = cpuRegisters;
    std::string line;
    AppendHex4(line, ReadWord(before.SP));
    line += ' ';
    Call call = trapCalls[trapNumber];
    if (trapNumber == 0) {
        line += "BDOS ";
        char number[4];
        std::snprintf(number, sizeof number, "%u", before.C);
        line += number;
        call = before.C < kBdosCalls ? bdosCalls[before.C] : Call{"(no function)", Input::None};
        line += ' ';
    }
    line += call.name;
    line += ':';
    AppendInput(line, call.input, before);
    insideCall = true;
    try {
        service();
    } catch (...) {
        // The call ended the program (or a Ctrl-C did): no result. A waiting
        // call abandoned by Ctrl-\ leaves the program stopped on the call.
        insideCall = false;
        line += lastStopWasQuitKey ? " -> stopped (debugger)" : " -> end of program";
        WriteLine(line);
        if (traceState == TraceState::Unread) CloseTraceFile();
        throw;
    }
    insideCall = false;
    AppendResult(line, call.input, before.DE());
    WriteLine(line);
}

bool TracedCallRunning() { return insideCall; }

void EndTrace() {
    if (!insideCall) CloseTraceFile();
    traceState = TraceState::Unread;
}
