// The host layer: the services of the original 16-bit host, provided on
// Linux. Names, argument shapes and error numbers follow that host so the
// rest of the system can call them as the design describes. One copy of the
// state behind them exists per process (this folder builds one shared
// library that the programs and tackle both link).
//
// Paths inside the system use drive prefixes and backslashes
// ("B:\SUB\FOO.TXT"); the layer maps drives to Linux folders (CPM_DRIVE_A,
// CPM_DRIVE_B, ...) and matches names without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>

using APIRET = uint16_t;
using HFILE = uint16_t;
using HDIR = uint16_t;

// Host error numbers (the host's numbering).
enum : APIRET {
    NO_ERROR = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_NOT_SUPPORTED = 50,  // a folder on a drive that has none (a disk image)
    ERROR_DUP_NAME = 52,  // here: a name that several files match, differing only in case
    ERROR_FILE_EXISTS = 80,
    ERROR_CANNOT_MAKE = 82,    // no free directory entry
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INTERRUPT = 95,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_INVALID_NAME = 123,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_ENVVAR_NOT_FOUND = 203,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_META_EXPANSION_TOO_LONG = 208,
    ERROR_MR_MID_NOT_FOUND = 317,
};

// Maps an errno value to the host error number (one table for the layer).
APIRET HostErrorFromErrno(int error);

// ------------------------------------------------------------------ files ---

// Standard handles: 0 keyboard, 1 screen, 2 error output.
constexpr HFILE kStdIn = 0, kStdOut = 1, kStdErr = 2;

// DosOpen openFlag: low nibble = action when the file exists, high nibble =
// action when it does not.
constexpr uint16_t OPEN_ACTION_FAIL_IF_EXISTS = 0x00;
constexpr uint16_t OPEN_ACTION_OPEN_IF_EXISTS = 0x01;
constexpr uint16_t OPEN_ACTION_REPLACE_IF_EXISTS = 0x02;
constexpr uint16_t OPEN_ACTION_FAIL_IF_NEW = 0x00;
constexpr uint16_t OPEN_ACTION_CREATE_IF_NEW = 0x10;
// DosOpen openMode: access (bits 0-2), sharing (bits 4-6), no-inherit (bit 7).
constexpr uint16_t OPEN_ACCESS_READONLY = 0x0000;
constexpr uint16_t OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr uint16_t OPEN_ACCESS_READWRITE = 0x0002;
constexpr uint16_t OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr uint16_t OPEN_SHARE_DENYWRITE = 0x0020;
constexpr uint16_t OPEN_SHARE_DENYREAD = 0x0030;
constexpr uint16_t OPEN_SHARE_DENYNONE = 0x0040;
constexpr uint16_t OPEN_FLAGS_NOINHERIT = 0x0080;
// DosOpen action out.
constexpr uint16_t FILE_EXISTED = 1, FILE_CREATED = 2, FILE_TRUNCATED = 3;

// Attribute word.
constexpr uint16_t FILE_NORMAL = 0x00, FILE_READONLY = 0x01, FILE_HIDDEN = 0x02,
                   FILE_SYSTEM = 0x04, FILE_DIRECTORY = 0x10, FILE_ARCHIVED = 0x20;

// DosChgFilePtr move types.
constexpr uint16_t FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2;

APIRET DosOpen(const char* name, HFILE* handle, uint16_t* action, uint32_t initialSize,
               uint16_t attribute, uint16_t openFlag, uint16_t openMode);
APIRET DosClose(HFILE handle);
// Short read at end of file. Handle 0 reads the keyboard as bytes.
APIRET DosRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead);
// Handle 1 is the screen (code page 850 translated to the terminal's
// character set, see VioWrtTTY).
APIRET DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* bytesWritten);
APIRET DosChgFilePtr(HFILE handle, int32_t distance, uint16_t moveType, uint32_t* newPosition);
// DosRead and DosWrite at a position of a file, which stays where it was:
// one system call (pread, pwrite) where a seek and a read take two. A short
// read means the end of the file; a full disk is 112 as for DosWrite.
// An image drive's handle takes its own seek and read or write.
APIRET HostReadAt(HFILE handle, uint32_t position, void* buffer, uint16_t count, uint16_t* bytesRead);
APIRET HostWriteAt(HFILE handle, uint32_t position, const void* buffer, uint16_t count, uint16_t* bytesWritten);
APIRET DosDelete(const char* name);
APIRET DosMove(const char* oldName, const char* newName);
APIRET DosSetFileMode(const char* name, uint16_t attribute);
// Cuts or extends (with zero bytes) a file open for writing to size bytes.
APIRET DosNewSize(HFILE handle, uint32_t size);
// Puts source in the place of target on the same drive, replacing target
// when it exists (COPY and SAVE commit a finished temporary file with it);
// the replacement takes on the permissions of the file it replaces. A
// target that is a folder or read-only gives 5, one that a handle of this
// or another process holds with a deny mode 32, a name with case twins 52.
APIRET HostReplaceFile(const char* source, const char* target);
// Whether a call was refused with ERROR_DUP_NAME (case twins) since the last
// question; asking clears it. The command loop tells the user after a
// program whose writes the twins stopped (programs see only FFh).
bool HostTakeCaseTwinsRefusal();
APIRET DosQFileMode(const char* name, uint16_t* attribute);

// Packed dates: bits 0-4 day, 5-8 month, 9-15 years since 1980.
// Packed times: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours.
#pragma pack(push, 1)
struct FileStatus {  // the host's file-status record (22 bytes)
    uint16_t creationDate, creationTime;
    uint16_t accessDate, accessTime;
    uint16_t writeDate, writeTime;
    uint32_t fileSize;
    uint32_t allocatedSize;
    uint16_t attributes;
};
struct FileFindBuf {  // the host's 36-byte search result record
    uint16_t creationDate, creationTime;
    uint16_t accessDate, accessTime;
    uint16_t writeDate, writeTime;
    uint32_t fileSize;
    uint32_t allocatedSize;
    uint16_t attributes;
    uint8_t nameLength;
    char name[13];
};
#pragma pack(pop)
static_assert(sizeof(FileStatus) == 22);
static_assert(sizeof(FileFindBuf) == 36);

// Level 1: the first 22 bytes of a FileStatus. Sets dates and times of an
// open file (zero fields are left unchanged, as on the original host).
APIRET DosSetFileInfo(HFILE handle, uint16_t level, const void* info, uint16_t size);
APIRET DosQFileInfo(HFILE handle, uint16_t level, void* info, uint16_t size);

// ------------------------------------------------------------ directories ---

constexpr HDIR HDIR_SYSTEM = 1;   // the standing search handle
constexpr HDIR HDIR_CREATE = 0xFFFF;

// Pattern with drive and directory ("B:\SUB\*.ASM"); '*' and '?' in the last
// component; only 8.3 names are found, matched without regard to case.
// attribute: FILE_DIRECTORY includes directories, FILE_HIDDEN / FILE_SYSTEM
// include such files; 0 finds normal files only. count in: entries wanted
// (1); out: entries found. No match: ERROR_NO_MORE_FILES (18).
APIRET DosFindFirst(const char* pattern, HDIR* searchHandle, uint16_t attribute, FileFindBuf* result,
                    uint16_t resultLength, uint16_t* count);
APIRET DosFindNext(HDIR searchHandle, FileFindBuf* result, uint16_t resultLength, uint16_t* count);
APIRET DosFindClose(HDIR searchHandle);

APIRET DosChDir(const char* path);
APIRET DosMkDir(const char* path);
APIRET DosRmDir(const char* path);
// Current directory of a drive (0 = current drive, 1 = A:), without drive
// and leading backslash, empty for the root. With *length too small (0
// included) returns ERROR_BUFFER_OVERFLOW and stores the length needed with
// the zero byte; on success *length is that length too.
APIRET DosQCurDir(uint16_t drive, char* buffer, uint16_t* length);
// Current drive (1 = A:) and logical-drive map (bit 0 = A:).
APIRET DosQCurDisk(uint16_t* drive, uint32_t* driveMap);
APIRET DosSelectDisk(uint16_t drive);

struct FsAllocate {
    uint32_t fileSystemId;
    uint32_t sectorsPerUnit;
    uint32_t units;
    uint32_t availableUnits;
    uint16_t bytesPerSector;
};
// Level 1 only; drive 0 = current drive. Figures from the real file system.
APIRET DosQFSInfo(uint16_t drive, uint16_t level, FsAllocate* info, uint16_t size);

// Linux path of a system path (drive prefix and backslashes resolved, the
// case of existing components matched). For the few places that need the
// real file system (tests, SHELL's working directory).
APIRET HostPathOf(const char* systemPath, char* linuxPath, size_t size);

// ----------------------------------------------------------- image drives ---

// A drive variable may name a disk image instead of a folder
// ("CPM_DRIVE_B=/path/disk.img,kpii" or "...,kpii,ro"); the services above
// then work on the CP/M file system inside it (the disks/ subsystem). An
// image drive has no folders (ERROR_NOT_SUPPORTED) and holds user areas
// 0 to 15. What only CP/M needs of such a drive:

// Whether the drive (0 = current, 1 = A:) is a disk image.
bool HostDriveIsImage(uint16_t drive);
// After start: false when the drive's variable named no image; else true
// with *line the German line to show about it (empty: nothing to say).
bool HostQImageDriveNote(uint16_t drive, const char** line);
// The user area (0-15) that image drives use; folder drives have one.
void HostSetUserArea(uint8_t user);
uint8_t HostQUserArea();
// The image drive's disk parameter block (15 bytes, CP/M 2.2 layout) and
// allocation vector (bit 7 of byte 0 = block 0; vectorBytes * 8 blocks at
// most, DSM held to that). ERROR_INVALID_DRIVE for a folder drive.
APIRET HostQDiskParameters(uint16_t drive, uint8_t* parameters, uint8_t* vector, uint16_t vectorBytes);
// Bit 0 = A: for each image drive mounted read-only.
uint32_t HostQReadOnlyDrives();
// CP/M 2.2's directory search on an image drive: the 128-byte directory
// record that holds the next entry matching fcb (bytes 0-14: user, name,
// type, EX, S1, S2; '?' matches any byte, S1 is not compared, EX under the
// extent mask; fcb[0] = '?' matches every entry, free ones too), and its
// index 0-3 in the record. first starts a new search. ERROR_NO_MORE_FILES
// at the end.
APIRET HostImageSearch(uint16_t drive, const uint8_t* fcb, bool first, uint8_t* record, uint8_t* index);

// ---------------------------------------------------------- environment ---

// The environment block in the host's layout: NAME=VALUE entries each ended
// by a zero byte, an empty entry, then the program's path and command line.
// Built from the process environment at first use.
APIRET DosGetEnv(char** block, uint16_t* size, uint16_t* commandOffset);
// Resizes the block (content kept up to the smaller size); *block may move:
// call DosGetEnv again after it. Afterwards the process environment is made
// to mirror the block's entries (setenv/unsetenv), so child programs inherit
// them.
APIRET DosReallocEnv(uint16_t newSize);
// Value of NAME in the block, or ERROR_ENVVAR_NOT_FOUND (203). Exact,
// case-sensitive name match.
APIRET DosScanEnv(const char* name, const char** value);

// ---------------------------------------------------------------- process ---

// Runs a program synchronously with the process environment; arguments is
// the host's argument block (name, zero byte, arguments, zero byte, zero
// byte) or null. Argument form "/C command" of a POSIX shell becomes -c
// command. The child's exit status (128 + signal when killed) goes to
// *exitCode; a program that cannot be started gives its error. The terminal's own
// settings are restored for the child and taken back afterwards.
APIRET DosExecPgm(const char* program, const char* arguments, int* exitCode);
[[noreturn]] void DosExit(uint16_t resultCode);  // restores the terminal; 8-bit exit status
APIRET DosSleep(uint32_t milliseconds);          // interruptible by Ctrl-C

struct DateTime {
    uint8_t hours, minutes, seconds, hundredths;
    uint8_t day, month;
    uint16_t year;
    int16_t timezone;
    uint8_t weekday;  // 0 = Sunday
};
APIRET DosGetDateTime(DateTime* dateTime);

// Country formats from the locale's LC_TIME (C/POSIX: German conventions).
struct CountryInfo {
    uint16_t dateFormat;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char dateSeparator[2];
    char timeSeparator[2];
    uint8_t timeFormat;   // 0 12-hour, 1 24-hour
};
APIRET DosGetCtryInfo(CountryInfo* info);
// Upper-cases a code page 850 text in place (a-z and the accented letters).
APIRET DosCaseMap(uint16_t length, char* text);

// Ctrl-C. The handler runs asynchronously (SIGINT, no SA_RESTART) and must
// only set flags. The interrupt check runs on the main line: after a wait of
// the layer was interrupted (keyboard, DosSleep) and at the layer's safe
// points (DosRead, DosWrite, DosFindNext); it may leave by an exception.
APIRET DosSetSigHandler(void (*handler)());
void DosSetInterruptCheck(void (*check)());
// Ctrl-\ (SIGQUIT from the terminal; the console mode makes the key raise
// it). The handler runs asynchronously like the Ctrl-C handler and must only
// set flags; the interrupt check above runs after it too. With no handler
// the key ends the emulator, as a SIGQUIT from another process always does:
// the terminal is given back, the status is 128 + SIGQUIT, no core dump
// (the key in the console mode does nothing until the handler is set).
void HostSetQuitKeyHandler(void (*handler)());

// ------------------------------------------------------------- terminal ---

// True when handles 0 and 1 are the terminal.
bool DosQHandTypeIsConsole();
// Switches the terminal to the console mode of the original (raw keys, no
// echo, no output processing, only Ctrl-C as a signal); restored on every
// exit path. Safe to call when not a terminal (does nothing).
void HostEnterConsoleMode();
void HostLeaveConsoleMode();
// Writes the screen output gathered so far (handle 1 is buffered; the
// layer flushes before keyboard waits, SHELL and exit, and a few
// milliseconds after output stops).
void HostFlushOutput();
// At exit (DosExit), when standard output is a terminal and the last text
// written to it did not end its line, a CR LF follows, so that the shell's
// prompt starts a line of its own (`marlin PROG`; the other forms end with
// the prompt's line anyway). Output to a pipe or file stays as written.
void HostEndOutputWithLine();
// An unattended run (/B): keys come from standard input, a pipe or file.
// Lines: a line at a time, LF and CR LF arriving as CR; Keys: a byte at a
// time, LF and CR LF as CR; Bytes: a byte at a time as it is. A wait for a
// key after the end of that input calls endOfInput, which must not return.
enum class UnattendedInput : uint8_t { Lines, Keys, Bytes };
void HostSetUnattended(void (*endOfInput)(), UnattendedInput input = UnattendedInput::Lines);
// At start: a standard handle that is closed is opened on /dev/null
// (standard output for reading only, so that every write to it fails and is
// reported rather than reaching a file opened later under its number), and
// SIGPIPE is caught, so that a reader that went away shows as a failed
// write (EPIPE).
void HostPrepareStandardHandles();
// At start, before options are taken out: main's arguments, the command
// line of the environment block (after its program path).
void HostTakeCommandLine(int argc, char** argv);
// A write to standard output failed (error: the errno value, EPIPE when
// the reader went away). handler runs once, on the main line, at the next
// output, flush or exit after the failure, and must not return; output
// after the failure is dropped.
void HostSetOutputFailure(void (*handler)(int error));
// Writes straight to the terminal (/dev/tty), not through standard output.
APIRET VioWrtTTY(const char* text, uint16_t length);
// True when the display shows colour (NO_COLOR unset or empty, TERM not dumb).
bool VioHasColour();

// The terminal a program was installed for. Its control codes are
// translated into the host terminal's own (terminfo); Ansi passes every
// byte as it is.
enum class TerminalType : uint8_t { Ansi, Adm3a, Vt52 };
// At a program start.
void HostSetProgramTerminal(TerminalType type);
// A program's screen output (BDOS 1 echo, 2, 6, 9, BIOS CONOUT): terminal
// strings (OSC, DCS ...) dropped unless CPM_TERMINAL_STRINGS=PASS, codes
// translated; the system's own texts go through DosWrite.
APIRET HostWriteProgramOutput(const void* bytes, uint16_t count);
// The program's screen given back (terminal/README.md): a translated
// sequence left unfinished is written as it is (a lone ESC is dropped), the
// 24-line scrolling region, attributes and a hidden cursor are reset, and
// the ANSI modes when the program wrote escape sequences of its own. At the
// program's end, the debugger's entry and every way out.
void HostEndProgramScreen();

// ------------------------------------------------------------- keyboard ---

struct KeyData {
    uint8_t charCode;
    uint8_t scanCode;
    uint8_t status;  // 0x40: a complete character is available
};
constexpr uint8_t KBD_FINAL_CHAR = 0x40;
// A byte of an unattended run's input: the key is that byte alone, also
// 00h and E0h (never the first half of an extended key).
constexpr uint8_t KBD_PLAIN_BYTE = 0x01;
constexpr uint16_t IO_WAIT = 0, IO_NOWAIT = 1;

// Extended keys arrive as charCode 00h or E0h with the PC scan code.
// Ordinary keys carry scan code 0, so E0h with scan code 0 is the letter
// of code page 850 at E0h (Ó), not the first half of an extended key.
inline bool KbdIsExtendedKey(const KeyData& key) {
    if (key.status & KBD_PLAIN_BYTE) return false;
    return key.charCode == 0x00 || (key.charCode == 0xE0 && key.scanCode != 0);
}
APIRET KbdCharIn(KeyData* key, uint16_t wait);
// No system call while no key is waiting.
APIRET KbdPeek(KeyData* key);
// Line editor with a template (see host-layer notes): length.capacity in,
// length.count in = template length, out = characters entered (without CR).
struct StringInBuf {
    uint16_t capacity;
    uint16_t count;
};
APIRET KbdStringIn(char* buffer, StringInBuf* length, uint16_t wait);
// Earlier lines for KbdStringIn's Up (step -1) and Down (step +1) keys: the
// provider returns the text that replaces the line being edited, or null to
// leave it. None by default (Up and Down do nothing, as in programs' line
// reads); the command prompt sets one around its read.
using KbdLineRecall = const char* (*)(int step);
void KbdSetLineRecall(KbdLineRecall recall);
// Waits until the terminal has input or the time is up (the screen output
// is written first); Ctrl-C ends the wait like any keyboard wait.
void KbdWaitForInput(uint16_t milliseconds);
// Drops any key waiting (also the second half of an extended key).
void KbdFlushPending();

// ------------------------------------------------------------- messages ---

// The system message catalogue (German). Inserts replace %1, %2 ...
// An unknown number gives a text saying the number has no message.
APIRET DosTrueGetMessage(const char* const* inserts, uint16_t insertCount, char* buffer,
                         uint16_t bufferLength, uint16_t messageNumber, uint16_t* messageLength);
APIRET DosPutMessage(HFILE handle, uint16_t length, const char* text);
