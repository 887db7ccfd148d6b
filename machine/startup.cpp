// The program entry of marlin and minnow: terminal check, banner, options,
// Ctrl-C handler, then the trampoline that starts the loop named by every
// control transfer.
#include <cstring>
#include <string>

#include "ccp/ccp.h"
#include "dap/dap.h"
#include "console/console.h"
#include "debugger/debugger.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

constexpr char kRefusal[] =
    "Programm unterst\x81tzt keine Umleitung von\r\n"
    "Standard Input / Output !\r\n";
static_assert(sizeof kRefusal - 1 == 69);

constexpr uint16_t kStartFailed = 65535;
constexpr size_t kMaxArguments = 254;

// An empty line, the two lines of the version text; the text ends with a
// line feed, to which UTLPRTLN adds CR LF.
void ShowBanner() {
    std::string banner = "\r\n";
    banner += versionText;
    banner += "\n";
    UTLPRTLN(banner.c_str());
}

// /B (unattended) at the start of the arguments, before /C or /K.
bool AsksUnattended(int argc, char** argv) {
    return argc > 1 && (std::strcmp(argv[1], "/B") == 0 || std::strcmp(argv[1], "/b") == 0);
}

// /C or /K, optionally followed by a command; anything else is reported and
// ignored. The arguments arrive split by the shell and are joined by blanks.
// Like typed text they are taken into code page 850 (under a UTF-8 locale
// the shell passes UTF-8); text the code page cannot show stays as it came.
void ReadStartOptions(int argc, char** argv) {
    std::string arguments;
    int first = AsksUnattended(argc, argv) ? 2 : 1;
    for (int i = first; i < argc; ++i) {
        if (i > first) arguments += ' ';
        std::string word;
        arguments += host::SystemNameOf(argv[i], &word) ? word : std::string(argv[i]);
    }
    if (arguments.size() > kMaxArguments) arguments.resize(kMaxArguments);
    std::memcpy(commandLine, arguments.c_str(), arguments.size() + 1);

    const char* p = SkipSet(commandLine, SeparatorSet);
    if (*p == 0) return;
    char option = ToUpper(p[1]);
    if (p[0] != '/' || (option != 'C' && option != 'K')) {
        ShowHostMessage(1003);
        ShowHelpHint();
        NoteCommandFailed();
        commandLine[0] = 0;
        return;
    }
    if (option == 'C') startOptions |= kExitWhenIdle;
    p = SkipSet(p + 2, SeparatorSet);
    if (*p != 0) {
        startOptions |= kCommandPending;
        std::memmove(commandLine, p, std::strlen(p) + 1);
    } else {
        commandLine[0] = 0;
    }
}

[[noreturn]] void StartLoop(LoopTarget target) {
    switch (target) {
        case LoopTarget::CommandLoop: ReenterCommandLoop();
        case LoopTarget::DebuggerEntry: EnterDebugger();
        case LoopTarget::DebuggerLoop: DebuggerLoop();
    }
    ReenterCommandLoop();
}

}  // namespace

int RunEmulator(const ProcessorCoreSet& cores, int argc, char** argv) {
    AnswerInfoRequest(argc, argv, cores.design->isZ80);
    StartDebugAdapter(&argc, &argv);  // --dap, --dap-connect, --dap-port
    BindProcessorCore(SelectProcessorCore(cores));
    if (AsksUnattended(argc, argv)) {
        // Pipes and files welcome; the terminal, if any, is left as it is.
        StartUnattendedRun();
        DropStatusLines();
    } else {
        if (!DosQHandTypeIsConsole()) {
            VioWrtTTY(kRefusal, sizeof kRefusal - 1);
            DosExit(kStartFailed);
        }
        HoldBreakBack();
        HostEnterConsoleMode();
        ShowBanner();
        if (!VioHasColour()) UseMonochromeStatusLines();
    }
    ReadStartOptions(argc, argv);
    DosQCurDisk(&ccpDrive, &ccpDriveMap);
    ReportMissingDriveFolders();
    abortTarget = LoopTarget::CommandLoop;
    runControl.store(0);
    InstallBreakHandler();

    // Each loop runs until a transfer names the next one; unwinding the
    // exception abandons whatever ran, as resetting the host stack did.
    LoopTarget target = LoopTarget::CommandLoop;
    for (;;) {
        try {
            StartLoop(target);
        } catch (const ControlTransfer& transfer) {
            target = transfer.target;
        }
    }
}
