// Ctrl-C, child programs, the end of the process, time and country.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/host_testing.h"

extern char** environ;

namespace host {
namespace {

void (*breakHandler)() = nullptr;
void (*interruptCheck)() = nullptr;

void OnInterruptSignal(int) {
    int saved = errno;
    if (breakHandler) breakHandler();
    errno = saved;
}

// "/C command" for a POSIX shell becomes -c command.
bool IsPosixShell(const char* program) {
    const char* base = strrchr(program, '/');
    base = base ? base + 1 : program;
    size_t length = strlen(base);
    return length >= 2 && strcmp(base + length - 2, "sh") == 0;
}

// The argument block: the program's name, a zero byte, the arguments, a
// zero byte (and one more zero byte at the end). The child's argv[0] is
// the program as named (multi-call programs choose by it), not the name
// in the block. The arguments are code page 850 text; a Linux program
// gets them in the terminal's character set, as file names on disk are.
std::vector<std::string> ArgumentsOf(const char* program, const char* block) {
    std::vector<std::string> arguments;
    arguments.push_back(program);
    if (block == nullptr) return arguments;
    const char* rest = block + strlen(block) + 1;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest == '\0') return arguments;
    if ((rest[0] == '/' || rest[0] == '-') && (rest[1] == 'C' || rest[1] == 'c') &&
        (rest[2] == ' ' || rest[2] == '\t' || rest[2] == '\0') && IsPosixShell(program)) {
        const char* command = rest + 2;
        while (*command == ' ' || *command == '\t') ++command;
        arguments.push_back("-c");
        arguments.push_back(LinuxNameOf(command));
        return arguments;
    }
    // Another program takes the words as they are.
    std::string word;
    for (const char* c = rest;; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\0') {
            if (!word.empty()) arguments.push_back(LinuxNameOf(word));
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return arguments;
}

}  // namespace

void CheckInterrupt() {
    if (interruptCheck) interruptCheck();
}

namespace {

// SIGINT and SIGQUIT held back for a scope (given back also when the check
// throws).
struct InterruptHeld {
    sigset_t previous;
    InterruptHeld() {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        sigaddset(&interrupt, SIGQUIT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    }
    ~InterruptHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The check runs with Ctrl-C held back and the wait lets it in atomically
// (ppoll), so a Ctrl-C that comes just before the wait still ends it.
bool WaitInterruptibly(int fd, long long timeoutMilliseconds) {
    InterruptHeld held;
    long long deadline = timeoutMilliseconds < 0 ? -1 : NowMilliseconds() + timeoutMilliseconds;
    for (;;) {
        CheckInterrupt();
        struct timespec limit;
        struct timespec* wait = nullptr;
        if (deadline >= 0) {
            long long left = deadline - NowMilliseconds();
            if (left < 0) left = 0;
            limit = {time_t(left / 1000), long(left % 1000) * 1000000};
            wait = &limit;
        }
        struct pollfd wanted = {fd, POLLIN, 0};
        int ready = ppoll(fd >= 0 ? &wanted : nullptr, fd >= 0 ? 1 : 0, wait, &held.previous);
        if (ready > 0) {
            // A Ctrl-C that came with the input stays blocked when ppoll
            // reports the input: let it in and serve it before the keys
            // typed after it.
            pthread_sigmask(SIG_SETMASK, &held.previous, nullptr);
            CheckInterrupt();
            return true;
        }
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace host

namespace host {

// The order of the first day, month and year conversions of a date
// format and the character after the first of them; 12 or 24 hours and
// the character after the hours of a time format. What a format does not
// tell keeps its value in info.
void CountryFromFormats(const char* date, const char* time, CountryInfo* info) {
    int order[3] = {-1, -1, -1};
    int found = 0;
    char dateSeparator = 0;
    for (const char* c = date; *c != '\0' && found < 3; ++c) {
        if (*c != '%' || c[1] == '\0') continue;
        ++c;
        if (*c == 'E' || *c == 'O' || *c == '-' || *c == '_' || *c == '0') ++c;
        if (*c == 'F') {  // %Y-%m-%d
            order[0] = 2, order[1] = 1, order[2] = 0, found = 3, dateSeparator = '-';
            break;
        }
        if (*c == 'D') {  // %m/%d/%y
            order[0] = 1, order[1] = 0, order[2] = 2, found = 3, dateSeparator = '/';
            break;
        }
        int field = (*c == 'd' || *c == 'e') ? 0 : (*c == 'm') ? 1 : (*c == 'y' || *c == 'Y') ? 2 : -1;
        if (field < 0) continue;
        order[found++] = field;
        if (found == 1 && c[1] != '\0' && c[1] != '%') dateSeparator = c[1];
    }
    if (found == 3) {
        info->dateFormat = order[0] == 1 ? 0 : order[0] == 0 ? 1 : 2;
        if (dateSeparator != 0) info->dateSeparator[0] = dateSeparator;
    }
    bool twelveHours = strstr(time, "%r") || strstr(time, "%I") || strstr(time, "%l");
    info->timeFormat = twelveHours ? 0 : 1;
    const char* hour = nullptr;
    for (const char* mark : {"%H", "%k", "%I", "%l"}) {
        if (hour == nullptr) hour = strstr(time, mark);
    }
    if (strstr(time, "%T") || strstr(time, "%R") || strstr(time, "%r")) info->timeSeparator[0] = ':';
    else if (hour != nullptr && hour[2] != '\0' && hour[2] != '%') info->timeSeparator[0] = hour[2];
}

}  // namespace host

using namespace host;

APIRET DosSetSigHandler(void (*handler)()) {
    breakHandler = handler;
    struct sigaction action {};
    action.sa_handler = handler ? OnInterruptSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waits return and the check runs
    if (sigaction(SIGINT, &action, nullptr) != 0) return HostErrorFromErrno(errno);
    return NO_ERROR;
}

void DosSetInterruptCheck(void (*check)()) { interruptCheck = check; }

// The child runs in the current directory of the current drive, with the
// process environment (which mirrors the environment block) and the
// terminal's own settings; Ctrl-C and Ctrl-\ belong to it meanwhile.
APIRET DosExecPgm(const char* program, const char* arguments, int* exitCode) {
    MirrorEnvironment();
    FlushScreen();
    std::vector<std::string> words = ArgumentsOf(program, arguments);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const DriveTable& table = Drives();
    std::string folder = LinuxPathOf(table.currentDrive, table.drives[table.currentDrive].current);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return HostErrorFromErrno(errno);
    bool wasConsole = SuspendConsoleMode();
    SetAsyncInput(false);
    struct sigaction ignore {}, previous, previousQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &previous);
    sigaction(SIGQUIT, &ignore, &previousQuit);

    pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGIO, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A folder that is gone leaves the child where the emulator runs.
        [[maybe_unused]] int entered = chdir(folder.c_str());
        execvp(program, argv.data());
        // The parent learns why the start failed through the pipe, which
        // exec would have closed.
        int error = errno;
        [[maybe_unused]] ssize_t told = write(report[1], &error, sizeof error);
        _exit(127);
    }
    int startError = child < 0 ? errno : 0;
    close(report[1]);
    if (child > 0) {
        int error = 0;
        ssize_t got;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got == sizeof error) startError = error;
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(report[0]);

    sigaction(SIGINT, &previous, nullptr);
    sigaction(SIGQUIT, &previousQuit, nullptr);
    SetAsyncInput(true);
    if (wasConsole) HostEnterConsoleMode();
    if (startError != 0) return startError == ENOENT ? APIRET(ERROR_FILE_NOT_FOUND) : HostErrorFromErrno(startError);
    return NO_ERROR;
}

namespace {
bool endOutputWithLine = false;
}  // namespace

void HostEndOutputWithLine() { endOutputWithLine = true; }

void DosExit(uint16_t resultCode) {
    FlushScreen();
    // The line end after the program's screen was given back (a full-screen
    // program's own screen left), while the console mode still writes CR LF
    // as it is.
    HostEndProgramScreen();
    if (endOutputWithLine && isatty(STDOUT_FILENO) && !ScreenAtLineStart()) WriteScreenAsIs("\r\n", 2);
    HostLeaveConsoleMode();
    SetAsyncInput(false);
    exit(resultCode & 0xFF);
}

APIRET DosSleep(uint32_t milliseconds) {
    FlushScreen();
    WaitInterruptibly(-1, milliseconds);
    return NO_ERROR;
}

APIRET DosGetDateTime(DateTime* dateTime) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    dateTime->hours = uint8_t(local.tm_hour);
    dateTime->minutes = uint8_t(local.tm_min);
    dateTime->seconds = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    dateTime->hundredths = uint8_t(now.tv_nsec / 10'000'000);
    dateTime->day = uint8_t(local.tm_mday);
    dateTime->month = uint8_t(local.tm_mon + 1);
    dateTime->year = uint16_t(local.tm_year + 1900);
    dateTime->timezone = int16_t(-local.tm_gmtoff / 60);  // minutes west of UTC, as on the host
    dateTime->weekday = uint8_t(local.tm_wday);
    return NO_ERROR;
}

// Date order and separators from the locale's date format (LC_ALL, LC_TIME,
// LANG); in the C or POSIX locale, or one that is not installed, the German
// conventions: day.month.year, ".", ":", 24 hours.
APIRET DosGetCtryInfo(CountryInfo* info) {
    *info = CountryInfo{1, {'.', 0}, {':', 0}, 1};
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    if (name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0)
        return NO_ERROR;
    locale_t locale = newlocale(LC_TIME_MASK, name, locale_t(0));
    if (locale == locale_t(0)) return NO_ERROR;
    CountryFromFormats(nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale), info);
    freelocale(locale);
    return NO_ERROR;
}

void HostReinitialise() {
    InitialiseDrives();
    InitialiseEnvironment();
    InitialiseLocale();
    InitialiseKeyboard();
}
