// Reads keys and lines with the host's keyboard services at a terminal and
// reports what it got, one step per argument:
//   k    KbdCharIn, waiting          -> "K cc ss"
//   p    KbdPeek                     -> "P cc ss" or "P --"
//   w    KbdPeek until a key waits   -> "W cc ss"
//   d    DosRead of handle 0, 4 bytes -> "D count hex..."
//   lN   KbdStringIn, capacity N     -> "L count |text|"
//   lN:T the same with the template T
//   c    Ctrl-C leaves the wait (the interrupt check throws) -> "INT"
//   s    Ctrl-C is seen by the check, which returns: the wait goes on
//   zN   DosSleep N milliseconds      -> "Z"
//   bN   "BUSY", then N milliseconds of work without a host call
//   !C   SHELL: /bin/sh -c C         -> "X status"
//   xN   DosExit(N)
//   rT   writes T and returns from main without DosExit
//   qN   raises signal N (the process ends by it)
//   o    recurses until the stack overflows (SIGSEGV)
//   u    the terminal set back to line mode with echo (as a job-control
//        shell does while the job is stopped), then SIGSTOP
//   nN   N keys, each looked for with KbdPeek until one waits, then taken
//        with KbdCharIn            -> "N count"
// Each step is announced with "> step". At the end "END" and exit 0.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host.h"

namespace {

volatile sig_atomic_t breakSeen = 0;
bool throwOnBreak = false;

struct Interrupted {};

// Each call keeps a page of its own on the stack, so the recursion is not
// turned into a loop; the end is never reached.
volatile int overflowEnd = -1;
int Overflow(int depth) {
    if (depth == overflowEnd) return 0;
    volatile char page[4096];
    page[depth % sizeof page] = char(depth);
    return Overflow(depth + 1) + page[0];
}

void OnBreak() { breakSeen = 1; }

void Check() {
    if (!breakSeen) return;
    breakSeen = 0;
    if (throwOnBreak) throw Interrupted{};
    static const char seen[] = "CHECK\r\n";
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, seen, sizeof seen - 1);  // no host call inside the check
}

void Say(const std::string& text) {
    uint16_t written = 0;
    DosWrite(kStdOut, text.data(), uint16_t(text.size()), &written);
}

std::string Hex(uint8_t byte) {
    char text[4];
    snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string KeyText(const KeyData& key) { return Hex(key.charCode) + " " + Hex(key.scanCode); }

}  // namespace

int main(int argc, char** argv) {
    if (!DosQHandTypeIsConsole()) DosExit(0xFFFF);
    HostEnterConsoleMode();
    DosSetSigHandler(OnBreak);
    DosSetInterruptCheck(Check);
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        Say("> " + step + "\r\n");
        try {
            KeyData key{};
            switch (step[0]) {
            case 'k':
                KbdCharIn(&key, IO_WAIT);
                Say("K " + KeyText(key) + "\r\n");
                break;
            case 'p':
                KbdPeek(&key);
                Say((key.status & KBD_FINAL_CHAR) ? "P " + KeyText(key) + "\r\n" : "P --\r\n");
                break;
            case 'w':
                do KbdPeek(&key);
                while (!(key.status & KBD_FINAL_CHAR));
                Say("W " + KeyText(key) + "\r\n");
                break;
            case 'd': {
                uint8_t bytes[4];
                uint16_t got = 0;
                DosRead(kStdIn, bytes, sizeof bytes, &got);
                std::string shown = "D " + std::to_string(got);
                for (uint16_t j = 0; j < got; ++j) shown += " " + Hex(bytes[j]);
                Say(shown + "\r\n");
                break;
            }
            case 'l': {
                char buffer[256] = {};
                size_t colon = step.find(':');
                std::string templateText = colon == std::string::npos ? "" : step.substr(colon + 1);
                memcpy(buffer, templateText.data(), templateText.size());
                buffer[templateText.size()] = '\r';
                StringInBuf length{uint16_t(std::stoi(step.substr(1, colon))), uint16_t(templateText.size())};
                KbdStringIn(buffer, &length, IO_WAIT);
                Say("L " + std::to_string(length.count) + " |" + std::string(buffer, length.count) + "|" +
                    (buffer[length.count] == '\r' ? "CR" : "no CR") + "\r\n");
                break;
            }
            case 'z':
                DosSleep(uint32_t(std::stoul(step.substr(1))));
                Say("Z\r\n");
                break;
            case 'b': {
                Say("BUSY\r\n");
                struct timespec start, now;
                clock_gettime(CLOCK_MONOTONIC, &start);
                do clock_gettime(CLOCK_MONOTONIC, &now);
                while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 <
                       std::stol(step.substr(1)));
                break;
            }
            case '!': {
                std::string block = std::string("CMD", 4) + "/C " + step.substr(1) + '\0' + '\0';
                int status = -1;
                APIRET result = DosExecPgm("/bin/sh", block.data(), &status);
                Say("X " + std::to_string(result) + " " + std::to_string(status) + "\r\n");
                break;
            }
            case 'x':
                DosExit(uint16_t(std::stoul(step.substr(1))));
            case 'r':
                Say(step.substr(1));
                return 0;
            case 'q':
                raise(std::stoi(step.substr(1)));
                break;
            case 'o':
                HostFlushOutput();
                Overflow(0);
                break;
            case 'u': {
                struct termios settings;
                tcgetattr(STDIN_FILENO, &settings);
                settings.c_lflag |= ICANON | ECHO;
                settings.c_iflag |= ICRNL;
                settings.c_oflag |= OPOST;
                tcsetattr(STDIN_FILENO, TCSANOW, &settings);
                HostFlushOutput();
                raise(SIGSTOP);
                break;
            }
            case 'n': {
                int wanted = std::stoi(step.substr(1)), taken = 0;
                for (; taken < wanted; ++taken) {
                    do KbdPeek(&key);
                    while (!(key.status & KBD_FINAL_CHAR));
                    KbdCharIn(&key, IO_WAIT);
                }
                Say("N " + std::to_string(taken) + "\r\n");
                break;
            }
            case 'c':
                throwOnBreak = true;
                break;
            case 's':
                throwOnBreak = false;
                break;
            }
        } catch (const Interrupted&) {
            Say("INT\r\n");
        }
    }
    Say("END\r\n");
    DosExit(0);
}
