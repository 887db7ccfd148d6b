// State and helpers shared by the files of the host layer (not exported to
// the rest of the system; see host.h for the services).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// ------------------------------------------------------------------ drives ---

// What an open's access mode allows and its sharing mode denies others.
inline bool Reads(uint16_t access) { return access == OPEN_ACCESS_READONLY || access == OPEN_ACCESS_READWRITE; }
inline bool Writes(uint16_t access) { return access == OPEN_ACCESS_WRITEONLY || access == OPEN_ACCESS_READWRITE; }
inline bool DeniesRead(uint16_t sharing) { return sharing == OPEN_SHARE_DENYREADWRITE || sharing == OPEN_SHARE_DENYREAD; }
inline bool DeniesWrite(uint16_t sharing) {
    return sharing == OPEN_SHARE_DENYREADWRITE || sharing == OPEN_SHARE_DENYWRITE;
}

// An open's mode and action flags taken apart (folder and image drives
// alike): no sharing mode is taken as the cautious deny-write; a value
// outside the known ones, or no action at all, is 87.
struct OpenRequest {
    uint16_t access, sharing, ifExists, ifNew;
};
inline APIRET TakeOpenRequest(uint16_t openFlag, uint16_t openMode, OpenRequest* out) {
    out->access = openMode & 0x0007;
    out->sharing = openMode & 0x0070;
    if (out->sharing == 0) out->sharing = OPEN_SHARE_DENYWRITE;
    out->ifExists = openFlag & 0x0F;
    out->ifNew = openFlag & 0xF0;
    if (out->access > OPEN_ACCESS_READWRITE || out->sharing > OPEN_SHARE_DENYNONE ||
        out->ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || out->ifNew > OPEN_ACTION_CREATE_IF_NEW ||
        (out->ifExists == 0 && out->ifNew == 0))
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

constexpr int kDriveCount = 26;  // A: to Z:, bit 0 of the drive map = A:

struct Drive {
    bool present = false;
    bool image = false;                    // a disk image (image_drives.cpp); root is empty
    std::string root;                      // canonical Linux folder, no trailing slash ("/" stays)
    int folder = -1;                       // the root's descriptor, held from the start (O_PATH)
    std::vector<std::string> current;      // current directory below the root, real names
};

struct DriveTable {
    std::array<Drive, kDriveCount + 1> drives;  // index 1 = A:
    uint16_t currentDrive = 1;
};

DriveTable& Drives();
void InitialiseDrives();

// How a system path is taken apart and matched against the file system.
struct ResolvedPath {
    uint16_t drive = 0;
    std::vector<std::string> parts;  // below the drive's root, names on disk (a missing last one as given)
    std::string linuxPath;
    std::string givenLast;           // the last component as it was given, in its form on disk
    bool exists = false;             // the last component exists (a root always does)
    struct stat status {};           // valid when exists
};

enum class Wildcards { Refuse, AllowInLast };

// Drive prefix, backslashes or slashes, "." and "..", the drive's current
// directory and case-insensitive matching of every existing component.
// Errors: 15 bad drive, 3 a directory on the way missing or ".." above the
// root, 123 a wildcard where none may stand, 206 a component too long.
APIRET ResolvePath(const char* systemPath, Wildcards wildcards, ResolvedPath* out);
std::string LinuxPathOf(uint16_t drive, const std::vector<std::string>& parts);
// The name on disk in folder that matches a system name without regard to
// case: the exact match wins, else the first in sorted order. Empty when
// none. When the exact name is there and is no symbolic link, *exact (if
// given) receives its status.
std::string MatchName(const std::string& folder, const std::string& systemName, std::optional<struct stat>* exact = nullptr);
// A current directory (names on disk) as the system shows it.
std::string SystemPathOf(const std::vector<std::string>& parts);
// The names in a folder as they are on disk (the twins' check reads each
// folder once).
std::vector<std::string> FolderNames(const std::string& folder);
// Names among names that the system name of diskName matches without regard
// to case: when there are several ("case twins"), all of them, sorted; else
// none.
std::vector<std::string> CaseTwinsAmong(const std::vector<std::string>& names, const std::string& diskName);
// ERROR_DUP_NAME when the last component of a resolved path has case
// twins (their names are kept for message 52); NO_ERROR otherwise.
APIRET RefuseCaseTwins(const ResolvedPath& resolved);
APIRET RefuseCaseTwins(const std::vector<std::string>& names, const std::string& diskName);
// The twins of the last refusal, as message 52 names them.
const std::string& LastCaseTwins();

// ------------------------------------------------ beneath a drive's folder ---

// Write-side access (beneath.cpp): parts below the drive resolved and opened
// in one step relative to the drive folder's descriptor, never leaving it;
// a link on the way is followed only when it is relative and stays inside
// that folder. A descriptor, or -errno (-EXDEV: the path leads outside).
int OpenBeneath(uint16_t drive, const std::vector<std::string>& parts, int flags, mode_t mode = 0);
int OpenBeneathPath(int root, const std::string& path, int flags, mode_t mode);
// The folder that holds the last of parts (O_PATH), for the *at calls on
// the last name itself.
int OpenParentBeneath(uint16_t drive, const std::vector<std::string>& parts);
// The host error of a failure of the two above (-EXDEV: access denied).
APIRET BeneathError(int negativeErrno);

// ----------------------------------------------------------- image drives ---

// image_drives.cpp. At start, for a drive variable's value: whether it
// names a disk image, and whether that could be mounted (else it is
// reported and the drive left out).
enum ImageMount { kNoImage, kImageMounted, kImageMissing };
int MountImageDrive(uint16_t drive, const char* value);
void UnmountImageDrives();
// For the handlers of signals that end the process (async-signal-safe):
// copies of images whose change was not committed are removed.
void RemoveUnfinishedImageCopies();
// The image drive a system path lies on (its drive prefix, else the
// current drive), or 0 for a folder drive or a bad prefix.
uint16_t ImageDriveOf(const char* systemPath);
bool IsImageHandle(HFILE handle);
// The services of host.h on image drives, the same arguments and results.
APIRET ImageOpen(const char* name, HFILE* handle, uint16_t* action, uint16_t attribute, uint16_t openFlag,
                 uint16_t openMode);
APIRET ImageClose(HFILE handle);
APIRET ImageRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead);
APIRET ImageWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* bytesWritten);
APIRET ImageChgFilePtr(HFILE handle, int32_t distance, uint16_t moveType, uint32_t* newPosition);
APIRET ImageSetFileInfo(HFILE handle, uint16_t level, const void* info, uint16_t size);
APIRET ImageQFileInfo(HFILE handle, uint16_t level, void* info, uint16_t size);
APIRET ImageNewSize(HFILE handle, uint32_t size);
APIRET ImageReplace(const char* source, const char* target);
APIRET ImageDelete(const char* name);
APIRET ImageMove(const char* oldName, const char* newName);
APIRET ImageSetFileMode(const char* name, uint16_t attribute);
APIRET ImageQFileMode(const char* name, uint16_t* attribute);
APIRET ImageCollect(const char* pattern, uint16_t attribute, std::vector<FileFindBuf>* entries);
// CD, MD and RD: only the root exists (CD to it is fine).
APIRET ImageDirectory(const char* path, bool change);
APIRET ImageQFSInfo(uint16_t drive, FsAllocate* info);

// ---------------------------------------------------------- names, times ---

bool IsShortName(const char* name);                  // the 8.3 form
bool MatchPattern(const char* pattern, const char* name);  // 8.3 wildcard match, any case
bool HasWildcard(const std::string& text);
uint16_t AttributesOf(const std::string& linuxPath, const struct stat& status);
// Hidden, system and archive of an open file (a path for a descriptor
// that cannot carry them itself, such as /proc/self/fd/N of an O_PATH one).
APIRET SetExtraAttributes(int fd, const char* path, uint16_t attributes);
void PackTime(time_t time, uint16_t* date, uint16_t* packedTime);
bool UnpackTime(uint16_t date, uint16_t packedTime, struct timespec* out);

// Open handles on a file (device and inode): whether delete or rename must
// be refused.
bool FileIsHeldOpen(dev_t device, ino_t inode);

// Sharing across processes (sharing.cpp), with open-file-description locks
// on bytes far beyond any file's data. A new handle's modes taken on its
// descriptor: 32 when a handle of another process conflicts with them.
APIRET HoldSharingAcrossProcesses(int fd, uint16_t access, uint16_t sharing);
// Before a delete or rename of the regular file at name in folder: 32 when
// another process holds it with a deny mode; otherwise *marker holds a
// descriptor that says so to processes opening it meanwhile (-1 when none
// could be taken), to be closed after the delete or rename.
APIRET MarkForRemoval(int folder, const std::string& name, int* marker);

// ------------------------------------------------------------ code page ---

extern const uint16_t kCp850ToUnicode[128];
uint8_t UnicodeToCp850(uint32_t codePoint);  // 0 when the code page lacks it
bool LocaleIsUtf8();
uint8_t UpperCp850(uint8_t c);
// A system name (code page 850) as it is on disk, and back; the latter
// fails for a name with characters the code page lacks.
std::string LinuxNameOf(const std::string& systemName);
bool SystemNameOf(const char* linuxName, std::string* systemName);
bool SameNameAnyCase(const std::string& first, const std::string& second);
void InitialiseLocale();

// --------------------------------------------------------------- screen ---

// Buffered screen output (handle 1); bytes 80h-FFh translated when the
// locale is UTF-8.
void WriteScreen(const char* text, size_t length);
// The bytes for the terminal (room for three per byte in out).
size_t TranslateText(const char* text, size_t length, char* out);
// Bytes for the terminal as they are (already translated), buffered.
void WriteScreenAsIs(const char* bytes, size_t length);
// Bytes written to standard error (translated): they count for where the
// terminal's cursor stands when that is the terminal of standard output.
void NoteErrorOutput(const char* bytes, size_t length);
// Whether the text written to standard output (and standard error on the
// same terminal) so far ends with a line end; also when nothing was written.
bool ScreenAtLineStart();
// Leaves the console mode for a child program; true when it was on.
bool SuspendConsoleMode();
// The handlers of the signals that end the process (terminal.cpp): they
// give the terminal back and remove unfinished image copies first. Set
// when the console mode is entered, for a program's screen at a terminal,
// and when an image is mounted for writing.
void InstallFatalHandlers();
void FlushScreen();

// Settings taken once, when the environment is first read (before a SET
// of the session could change them): CPM_TERMINAL_STRINGS.
void TakeTerminalSettings();

// ------------------------------------------------------------- keyboard ---

void InitialiseKeyboard();
// O_ASYNC on the terminal off (around child programs, at exit) or on again.
void SetAsyncInput(bool on);
// Handle 0 read as bytes: keys, an extended key as its two bytes.
APIRET ReadKeyboardBytes(void* buffer, uint16_t count, uint16_t* bytesRead);

// ------------------------------------------------------ unattended input ---

bool InputIsUnattended();
// The next line of an unattended run's input (LF and CR LF arrive as CR)
// into out, when wait is set; nothing without. Returns the bytes given. A
// wait after the end of the input does not return.
size_t ReadUnattendedInput(uint8_t* out, size_t room, bool wait);

// ---------------------------------------------------------- interruption ---

// Runs the registered interrupt check (it may throw).
void CheckInterrupt();
// Waits until fd (or, with fd -1, nothing) is readable or the time is up
// (-1: no limit); the check runs before the wait and after each Ctrl-C.
// True when fd is readable.
bool WaitInterruptibly(int fd, long long timeoutMilliseconds);

// ---------------------------------------------------------------- country ---

void CountryFromFormats(const char* dateFormat, const char* timeFormat, CountryInfo* info);

// ---------------------------------------------------------- environment ---

void InitialiseEnvironment();
void MirrorEnvironment();

}  // namespace host
