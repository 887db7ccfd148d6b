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
// The line after the refusal; "@" stands for the emulator's name.
constexpr char kRefusalHint[] = "Mit Umleitung: @ PROGRAMM [Argumente] oder @ /B [/C|/K Befehl]\r\n";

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

// What the arguments ask for. /B (unattended) may come first; then
// nothing (the prompt), /C or /K with a command, another word starting with
// a slash or hyphen (an argument the emulator does not know), or a command
// line of its own (`marlin PROG args`: run it and end).
struct StartForm {
    enum Kind : uint8_t { Prompt, Option, Command, Bad };
    bool unattended = false;
    int first = 1;  // the first argument after /B
    Kind kind = Prompt;
};

StartForm ClassifyArguments(int argc, char** argv) {
    StartForm form;
    if (argc > 1 && (std::strcmp(argv[1], "/B") == 0 || std::strcmp(argv[1], "/b") == 0)) {
        form.unattended = true;
        form.first = 2;
    }
    if (form.first >= argc) return form;
    const char* word = argv[form.first];
    char option = ToUpper(word[0] == '/' ? word[1] : 0);
    if (option == 'C' || option == 'K') form.kind = StartForm::Option;
    else if (word[0] == '/' || word[0] == '-') form.kind = StartForm::Bad;
    else form.kind = StartForm::Command;
    return form;
}

// Like typed text, arguments are taken into code page 850 (under a UTF-8
// locale the shell passes UTF-8); text the code page cannot show stays as
// it came.
std::string SystemTextOf(const char* argument) {
    std::string word;
    return host::SystemNameOf(argument, &word) ? word : std::string(argument);
}

// The arguments from first on, joined by blanks into commandLine.
void JoinArguments(int argc, char** argv, int first) {
    std::string arguments;
    for (int i = first; i < argc; ++i) {
        if (i > first) arguments += ' ';
        arguments += SystemTextOf(argv[i]);
    }
    if (arguments.size() > kMaxArguments) arguments.resize(kMaxArguments);
    std::memcpy(commandLine, arguments.c_str(), arguments.size() + 1);
}

// /C or /K, optionally followed by a command, or a command line of its own;
// a word the emulator does not know is reported with its name and ignored.
void ReadStartOptions(int argc, char** argv, const StartForm& form) {
    commandLine[0] = 0;
    if (form.kind == StartForm::Prompt) return;
    if (form.kind == StartForm::Bad) {
        ShowBadArgument(SystemTextOf(argv[form.first]).c_str());
        ShowHelpHint();
        NoteCommandFailed();
        return;
    }
    JoinArguments(argc, argv, form.first);
    const char* p = SkipSet(commandLine, SeparatorSet);
    startOptions |= kExitWhenIdle;
    if (form.kind == StartForm::Option) {
        if (ToUpper(p[1]) == 'K') startOptions &= uint8_t(~kExitWhenIdle);
        p = SkipSet(p + 2, SeparatorSet);
    }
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
        case LoopTarget::CommandLines: TakeCommandLines();
        case LoopTarget::DebuggerEntry: EnterDebugger();
        case LoopTarget::DebuggerLoop: DebuggerLoop();
    }
    ReenterCommandLoop();
}

}  // namespace

int RunEmulator(const ProcessorCoreSet& cores, int argc, char** argv) {
    HostPrepareStandardHandles();
    HostTakeCommandLine(argc, argv);
    AnswerInfoRequest(argc, argv, cores.design->isZ80);
    StartDebugAdapter(&argc, &argv);  // --dap, --dap-connect, --dap-port
    BindProcessorCore(SelectProcessorCore(cores));
    WatchStandardOutput();
    StartForm form = ClassifyArguments(argc, argv);
    bool console = DosQHandTypeIsConsole();
    if (form.unattended || form.kind == StartForm::Command) StartScriptedRun();
    if (form.kind == StartForm::Command) HostEndOutputWithLine();
    if (form.unattended || (form.kind == StartForm::Command && !console)) {
        // Pipes and files welcome; the terminal, if any, is left as it is.
        StartUnattendedRun();
        DropStatusLines();
    } else {
        if (!console) {
            VioWrtTTY(kRefusal, sizeof kRefusal - 1);
            std::string hint;
            for (const char* c = kRefusalHint; *c != 0; ++c) hint += *c == '@' ? std::string(emulatorName) : std::string(1, *c);
            VioWrtTTY(hint.data(), uint16_t(hint.size()));
            DosExit(kStartFailed);
        }
        HoldBreakBack();
        HostEnterConsoleMode();
        // `marlin PROG` shows the program's output alone.
        if (form.kind != StartForm::Command) ShowBanner();
        if (!VioHasColour()) UseMonochromeStatusLines();
    }
    ReadStartOptions(argc, argv, form);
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
