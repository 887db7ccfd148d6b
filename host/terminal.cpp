// The terminal: its console mode, the buffered screen output of handle 1
// with code page 850 turned into UTF-8, and the entry of programs' screen
// output into the terminal subsystem (terminal/).
//
// Programs print character by character, so output is gathered and written
// in one go: before every keyboard wait, before SHELL and exit, when the
// buffer fills, and at the latest a few milliseconds after the first byte
// was gathered (a background thread sees to that, so a program that prints
// and then computes for a long time is seen at once).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <ctime>

#include "host/host_internal.h"
#include "terminal/terminal.h"

namespace host {
namespace {

// ------------------------------------------------------------ screen out ---

constexpr size_t kScreenBufferSize = 8192;
constexpr long kFlushDelayNanoseconds = 15'000'000;

// Whether the cursor stands at the start of a line after the bytes written
// to the terminal: a line feed ends a line, text (and a tab) starts one;
// escape sequences (attributes, the cursor shown again at a program's end)
// and other control characters, CR among them, leave it as it was.
class LineEnd {
public:
    void Take(const char* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            uint8_t byte = uint8_t(bytes[i]);
            switch (state_) {
            case State::Text:
                if (byte == 0x1B) state_ = State::Escape;
                else if (byte == '\n') atStart_ = true;
                else if ((byte >= 0x20 && byte != 0x7F) || byte == '\t') atStart_ = false;
                break;
            case State::Escape:  // intermediates 20h-2Fh, then the final byte
                if (byte == '[') state_ = State::Control;
                else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') state_ = State::String;
                else if (byte < 0x20 || byte > 0x2F) state_ = State::Text;
                break;
            case State::Control:
                if (byte >= 0x40 && byte <= 0x7E) state_ = State::Text;
                break;
            case State::String:  // ends with BEL or ESC backslash
                if (byte == 0x07) state_ = State::Text;
                else if (byte == 0x1B) state_ = State::Escape;
                break;
            }
        }
    }
    bool AtStart() const { return atStart_; }

private:
    enum class State : uint8_t { Text, Escape, Control, String };
    State state_ = State::Text;
    bool atStart_ = true;  // nothing written: the shell's line has ended
};

struct ScreenBuffer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t filled = PTHREAD_COND_INITIALIZER;
    char bytes[kScreenBufferSize];
    size_t length = 0;
    bool flusherStarted = false;
    LineEnd lineEnd;  // of everything appended
};

// Never destroyed: the flusher thread may still run while the process ends.
ScreenBuffer& Screen() {
    static ScreenBuffer* screen = new ScreenBuffer;
    return *screen;
}

// A failed write to standard output: its errno, kept for the main line
// (the flusher thread finds it too); output after it is dropped.
std::atomic<int> outputError{0};
std::atomic<bool> outputFailureReported{false};
void (*outputFailureHandler)(int error) = nullptr;

void WriteAll(int fd, const char* bytes, size_t length) {
    if (outputError.load() != 0) return;
    while (length > 0) {
        ssize_t put = write(fd, bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) {  // someone made the descriptor non-blocking
            struct pollfd ready {fd, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (put <= 0) {
            outputError.store(put < 0 ? errno : EIO);
            return;
        }
        bytes += put;
        length -= size_t(put);
    }
}

void FlushLocked(ScreenBuffer& screen) {
    if (screen.length == 0) return;
    WriteAll(STDOUT_FILENO, screen.bytes, screen.length);
    screen.length = 0;
}

void* RunFlusher(void*) {
    ScreenBuffer& screen = Screen();
    pthread_mutex_lock(&screen.lock);
    for (;;) {
        while (screen.length == 0) pthread_cond_wait(&screen.filled, &screen.lock);
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kFlushDelayNanoseconds;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            deadline.tv_sec += 1;
        }
        while (screen.length != 0 &&
               pthread_cond_timedwait(&screen.filled, &screen.lock, &deadline) != ETIMEDOUT) {
        }
        FlushLocked(screen);
    }
    return nullptr;
}

// The thread takes no signals: Ctrl-C must interrupt the main line's waits.
void StartFlusher(ScreenBuffer& screen) {
    screen.flusherStarted = true;
    atexit([] { FlushScreen(); });  // a program that ends without DosExit loses nothing
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunFlusher, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Appends bytes already translated; the lock is held.
void AppendLocked(ScreenBuffer& screen, const char* bytes, size_t length) {
    screen.lineEnd.Take(bytes, length);
    if (screen.length + length > kScreenBufferSize) {
        FlushLocked(screen);
        if (length > kScreenBufferSize) {
            WriteAll(STDOUT_FILENO, bytes, length);
            return;
        }
    }
    bool wasEmpty = screen.length == 0;
    memcpy(screen.bytes + screen.length, bytes, length);
    screen.length += length;
    if (wasEmpty) pthread_cond_signal(&screen.filled);
}

// UTF-8 of a code page 850 byte 80h-FFh.
size_t EncodeCp850(uint8_t byte, char* out) {
    uint16_t code = kCp850ToUnicode[byte - 0x80];
    if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (code >> 12));
    out[1] = char(0x80 | ((code >> 6) & 0x3F));
    out[2] = char(0x80 | (code & 0x3F));
    return 3;
}

// The translated form of text into out (room for three bytes per byte).
size_t Translate(const char* text, size_t length, char* out) {
    if (!LocaleIsUtf8()) {
        memcpy(out, text, length);
        return length;
    }
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = uint8_t(text[i]);
        if (byte < 0x80) out[used++] = char(byte);
        else used += EncodeCp850(byte, out + used);
    }
    return used;
}

// -------------------------------------------------------------- terminal ---

// The terminal's own settings, taken once when the console mode is first
// entered: a child program started by SHELL that leaves the terminal
// changed must not change what the emulator gives back at its end.
struct termios savedSettings;
bool settingsSaved = false;
struct termios consoleSettings;  // the console mode made from them
volatile sig_atomic_t consoleModeActive = 0;
bool fatalHandlersInstalled = false;

void RestoreSettingsAsync() {
    terminal::RestoreScreenAsync(STDOUT_FILENO);
    if (consoleModeActive) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
        consoleModeActive = 0;
    }
}

void OnFatalSignal(int signalNumber) {
    RemoveUnfinishedImageCopies();
    RestoreSettingsAsync();
    SetAsyncInput(false);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Ctrl-\: the console mode's quit key raises SIGQUIT, which the terminal
// driver sends with SI_KERNEL. The key goes to the emulator's handler; with
// none (an unattended run, the terminal in its own mode) it ends the
// emulator, and so does a SIGQUIT another process sends: the terminal is
// given back and the status is 128 + SIGQUIT, without a core dump. Before
// the handler is set, the key in the console mode does nothing.
void (*quitKeyHandler)() = nullptr;
bool quitHandlerInstalled = false;

void OnQuitSignal(int, siginfo_t* info, void*) {
    int saved = errno;
    if (info != nullptr && info->si_code == SI_KERNEL) {
        if (quitKeyHandler != nullptr) {
            quitKeyHandler();
            errno = saved;
            return;
        }
        if (consoleModeActive) {
            errno = saved;
            return;
        }
    }
    RemoveUnfinishedImageCopies();
    RestoreSettingsAsync();
    SetAsyncInput(false);
    _exit(128 + SIGQUIT);
}

// Left alone when the emulator was started with SIGQUIT ignored (a
// background job of a script).
void InstallQuitHandler() {
    if (quitHandlerInstalled) return;
    quitHandlerInstalled = true;
    struct sigaction previous;
    sigaction(SIGQUIT, nullptr, &previous);
    if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_sigaction = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: waits return and the check runs
    sigaction(SIGQUIT, &action, nullptr);
}

// A stop asked for by a signal (the suspend key itself is off) gives the
// terminal back first; the continuation takes the console mode again,
// since the shell that had the terminal meanwhile set its own.
void OnStopSignal(int) {
    int saved = errno;
    if (consoleModeActive) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    raise(SIGSTOP);
    errno = saved;
}

void OnContinueSignal(int) {
    int saved = errno;
    if (consoleModeActive) tcsetattr(STDIN_FILENO, TCSANOW, &consoleSettings);
    errno = saved;
}

}  // namespace

// Every signal whose default action ends the process, except SIGINT (the
// emulator's Ctrl-C), SIGQUIT (its Ctrl-\, above) and SIGIO (input
// announced). The handler runs on a stack of its own, so that a stack
// overflow still gives the terminal back.
void InstallFatalHandlers() {
    if (fatalHandlersInstalled) return;
    fatalHandlersInstalled = true;
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    bool haveStack = sigaltstack(&stack, nullptr) == 0;
    for (int signalNumber : {SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                             SIGSYS, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
        struct sigaction action {};
        struct sigaction previous;
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_DFL) continue;  // ignored or someone else's
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | (haveStack ? SA_ONSTACK : 0);
        sigaction(signalNumber, &action, nullptr);
    }
    static const struct {
        int signalNumber;
        void (*handler)(int);
    } jobControl[] = {{SIGTSTP, OnStopSignal}, {SIGCONT, OnContinueSignal}};
    for (auto [signalNumber, handler] : jobControl) {
        struct sigaction action {};
        struct sigaction previous;
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_DFL) continue;
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
    InstallQuitHandler();
    atexit(RestoreSettingsAsync);
}

bool SuspendConsoleMode() {
    if (!consoleModeActive) return false;
    HostLeaveConsoleMode();
    return true;
}

size_t TranslateText(const char* text, size_t length, char* out) { return Translate(text, length, out); }

static void ReportOutputFailure() {
    int error = outputError.load();
    if (error == 0 || outputFailureHandler == nullptr || outputFailureReported.exchange(true)) return;
    outputFailureHandler(error);
}

void WriteScreenAsIs(const char* bytes, size_t length) {
    ScreenBuffer& screen = Screen();
    pthread_mutex_lock(&screen.lock);
    if (!screen.flusherStarted) StartFlusher(screen);
    AppendLocked(screen, bytes, length);
    pthread_mutex_unlock(&screen.lock);
    ReportOutputFailure();
}

void WriteScreen(const char* text, size_t length) {
    std::string kept;
    terminal::FilterSystemText(text, length, &kept);
    text = kept.data();
    length = kept.size();
    ScreenBuffer& screen = Screen();
    char translated[3 * 512];
    pthread_mutex_lock(&screen.lock);
    if (!screen.flusherStarted) StartFlusher(screen);
    while (length > 0) {
        size_t piece = length < 512 ? length : 512;
        AppendLocked(screen, translated, Translate(text, piece, translated));
        text += piece;
        length -= piece;
    }
    pthread_mutex_unlock(&screen.lock);
    ReportOutputFailure();
}

// Standard error on the terminal of standard output (the same device).
bool ErrorOutputSharesTheTerminal() {
    static const bool shared = [] {
        struct stat out, err;
        return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
               fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
    }();
    return shared;
}

void NoteErrorOutput(const char* bytes, size_t length) {
    if (!ErrorOutputSharesTheTerminal()) return;
    ScreenBuffer& screen = Screen();
    pthread_mutex_lock(&screen.lock);
    screen.lineEnd.Take(bytes, length);
    pthread_mutex_unlock(&screen.lock);
}

bool ScreenAtLineStart() {
    ScreenBuffer& screen = Screen();
    pthread_mutex_lock(&screen.lock);
    bool atStart = screen.lineEnd.AtStart();
    pthread_mutex_unlock(&screen.lock);
    return atStart;
}

void FlushScreen() {
    terminal::EndSystemText();
    ScreenBuffer& screen = Screen();
    pthread_mutex_lock(&screen.lock);
    FlushLocked(screen);
    pthread_mutex_unlock(&screen.lock);
    ReportOutputFailure();
}

}  // namespace host

using namespace host;

void HostFlushOutput() { FlushScreen(); }

void HostSetOutputFailure(void (*handler)(int error)) { outputFailureHandler = handler; }

bool DosQHandTypeIsConsole() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

// Keys one by one without echo; Enter arrives as CR; Ctrl-S, Ctrl-Q, Ctrl-V
// and Ctrl-Z reach the program; Ctrl-C raises SIGINT and Ctrl-\ SIGQUIT;
// the screen receives exactly the bytes written.
void HostEnterConsoleMode() {
    if (consoleModeActive || !isatty(STDIN_FILENO)) return;
    if (!settingsSaved) {
        if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
        settingsSaved = true;
    }
    struct termios settings = savedSettings;
    settings.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK | PARMRK);
    settings.c_oflag &= ~tcflag_t(OPOST);
    settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    settings.c_lflag |= ISIG;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = 0x1C;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    settings.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    consoleSettings = settings;
    InstallFatalHandlers();
    if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0) consoleModeActive = 1;
}

void HostSetQuitKeyHandler(void (*handler)()) {
    quitKeyHandler = handler;
    InstallQuitHandler();
}

// ------------------------------------------------- the program's screen ---

namespace {
std::string programScreen;  // the terminal's bytes of one call
bool terminalSettingsTaken = false;
}  // namespace

void host::TakeTerminalSettings() {
    terminalSettingsTaken = true;
    const char* strings = getenv("CPM_TERMINAL_STRINGS");
    terminal::SetStringsPass(strings != nullptr && strcasecmp(strings, "PASS") == 0);
}

void HostSetProgramTerminal(TerminalType type) {
    if (!terminalSettingsTaken) TakeTerminalSettings();
    LocaleIsUtf8();  // the text encoding chosen
    bool atTerminal = isatty(STDOUT_FILENO);
    // Also an unattended run's terminal is given back on a fatal signal.
    if (atTerminal) InstallFatalHandlers();
    programScreen.clear();
    terminal::StartProgram(type, atTerminal, &programScreen);
    if (!programScreen.empty()) WriteScreenAsIs(programScreen.data(), programScreen.size());
}

APIRET HostWriteProgramOutput(const void* bytes, uint16_t count) {
    CheckInterrupt();
    if (!terminalSettingsTaken) TakeTerminalSettings();
    LocaleIsUtf8();
    programScreen.clear();
    terminal::WriteProgramOutput(static_cast<const uint8_t*>(bytes), count, &programScreen);
    WriteScreenAsIs(programScreen.data(), programScreen.size());
    return NO_ERROR;
}

void HostEndProgramScreen() {
    programScreen.clear();
    terminal::EndProgram(&programScreen);
    if (!programScreen.empty()) WriteScreenAsIs(programScreen.data(), programScreen.size());
}

void HostLeaveConsoleMode() {
    HostEndProgramScreen();
    FlushScreen();
    RestoreSettingsAsync();
}


APIRET VioWrtTTY(const char* text, uint16_t length) {
    FlushScreen();
    std::string translated(size_t(length) * 3, '\0');
    size_t used = TranslateText(text, length, translated.data());
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    int target = fd >= 0 ? fd : STDERR_FILENO;
    const char* at = translated.data();
    while (used > 0) {
        ssize_t put = write(target, at, used);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        at += put;
        used -= size_t(put);
    }
    if (fd >= 0) close(fd);
    return NO_ERROR;
}

bool VioHasColour() {
    const char* noColour = getenv("NO_COLOR");
    if (noColour != nullptr && *noColour != '\0') return false;
    const char* term = getenv("TERM");
    return !(term != nullptr && strcmp(term, "dumb") == 0);
}
