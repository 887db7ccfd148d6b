// The command loop between programs: prompt, line dispatch to the built-in
// commands, drive change, program search (.SUB, then .COM), loading and
// starting a .COM program.
#include <cstring>

#include "ccp/batch.h"
#include "ccp/builtins.h"
#include "ccp/ccp_internal.h"
#include "ccp/submit.h"
#include "console/console.h"
#include "cpm/cpm.h"
#include "cpm/trace.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

namespace {

// The built-in command table: word and index into builtinHandlers.
const WordTableEntry builtinCommands[] = {
    {"DIR", 0},    {"TYPE", 1},   {"ERA", 2},    {"REN", 3},    {"COPY", 4},
    {"EXIT", 5},   {"CD", 6},     {"MD", 7},     {"RD", 8},     {"RUN", 9},
    {"SAVE", 10},  {"CLS", 11},   {"SET", 12},   {"ECHO", 13},  {"SHELL", 14},
    {"DEL", 2},    {"CHDIR", 6},  {"MKDIR", 7},  {"RMDIR", 8},  {"USER", 15},
    {"", 0},
};

const BuiltinHandler builtinHandlers[] = {
    ListDirectory, TypeFile,        EraseFiles,      RenameFiles, CopyFiles,
    ExitEmulator,  ChangeDirectory, MakeDirectory,   RemoveDirectory, RunFile,
    SaveMemory,    ClearScreen,     SetVariable,     EchoCommand, RunShell,
    SelectUserArea,
};

constexpr uint16_t kNoSuchProgram = 1041;
constexpr uint16_t kMaxComSize = 0xFD00;  // 0100h to FDFFh

void ShowCommandPrompt() {
    if (ccpFlags & kEchoOff) return;
    if (ccpFlags & kNewlineBeforePrompt) UTLPRTSTR("\r\n");
    ShowPrompt("CCP-PROMPT", "($P)");
}

// Reads the opened .COM file to 0100h, prepares page zero and the system
// area and starts it. Returns only when the file cannot be used.
void LoadAndStartProgram(HFILE handle) {
    sourceHandle = handle;
    uint16_t bytesRead = 0;
    APIRET error = DosRead(handle, memoryImage + kProgramStart, kMaxComSize + 1, &bytesRead);
    DosClose(handle);
    sourceHandle = 0;
    if (error != NO_ERROR) {
        ShowHostMessage(error);
        NoteCommandFailed();
        return;
    }
    if (bytesRead > kMaxComSize) {
        ShowSystemFailure("Programm zu gro\xE1");
        NoteCommandFailed();
        return;
    }

    PrepareSystemArea();

    // As CP/M fills them: the second FCB from where the first one's name
    // ended (at a blank, or at a delimiter such as "=" or ":").
    const char* next = BuildDefaultFcb(tailPosition, 0x005C);
    BuildDefaultFcb(SkipSet(next, SeparatorSet), 0x006C);
    BuildCommandTail(tailPosition);

    const char* dir = sourceArgument.dirText;
    memoryImage[0x0050] = (dir[0] != 0 && dir[1] == ':') ? uint8_t(ToUpper(dir[0]) - 0x40) : 0;

    // The program's symbol file and listing, for the debugger.
    DebuggerProgramLoaded(sourceArgument.dirText);

    cpuRegisters.PC = kProgramStart;
    cpuRegisters.SP = 0xFDFE;
    WriteWord(0xFDFE, 0x0000);
    dmaAddress = kDefaultDma;
    StartLoadedProgram(kProgramStart);
}

// Opens name + extension (or name when it already carries that extension)
// in the first argument's directory. 1041 when there is no such file.
APIRET OpenProgramFile(const char* name, const char* extension, HFILE* handle) {
    char candidate[24];
    if (std::strlen(name) + std::strlen(extension) >= sizeof candidate) return ERROR_PATH_NOT_FOUND;
    if (const char* dot = std::strchr(name, '.')) {
        const WordTableEntry wanted[] = {{extension + 1, 0}, {"", 0}};
        uint16_t unused = 0;
        if (!LookupWord(dot + 1, wanted, EndOnlySet, &unused)) return kNoSuchProgram;
        std::strcpy(candidate, name);
    } else {
        std::strcpy(candidate, name);
        std::strcat(candidate, extension);
    }
    const char* path = nullptr;
    if (APIRET error = BuildFullPath(candidate, &path)) return error;
    uint16_t action = 0;
    APIRET error = DosOpen(path, handle, &action, 0, FILE_NORMAL,
                           OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                           OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT);
    // This host reports a missing file as 2 where the original said 110.
    if (error == ERROR_OPEN_FAILED || error == ERROR_FILE_NOT_FOUND) return kNoSuchProgram;
    return error;
}

void SearchProgram(const char* name) {
    HFILE handle = 0;
    if (OpenProgramFile(name, ".SUB", &handle) == NO_ERROR) {
        StartBatchJob(handle);
        return;
    }
    APIRET error = OpenProgramFile(name, ".COM", &handle);
    if (error != NO_ERROR) {
        ShowHostMessage(error);
        NoteCommandFailed();
        return;
    }
    LoadAndStartProgram(handle);
}

// The command word named a drive, a directory, or ended with a backslash.
void DispatchDirectoryWord(const char* rest) {
    char* dir = sourceArgument.dirText;
    size_t prefix = (dir[0] != 0 && dir[1] == ':') ? 2 : 0;
    if (prefix == 2 && dir[2] == 0) {
        if (APIRET error = RequireEndOfLine(rest)) {
            ShowHostMessage(error);
            NoteCommandFailed();
            return;
        }
        ccpDrive = uint16_t(ToUpper(dir[0]) - 0x40);
        DosSelectDisk(ccpDrive);
        return;
    }
    // Taken as a program name after all: TOOLS finds TOOLS.COM although a
    // directory TOOLS exists.
    char* relative = dir + prefix;
    size_t length = std::strlen(relative);
    for (size_t i = length >= 3 ? length - 3 : 0; i < length; ++i) {
        if (relative[i] == '.') {
            ShowHostMessage(kNoSuchProgram);
            NoteCommandFailed();
            return;
        }
    }
    char* split = std::strrchr(relative, '\\');
    if (split == nullptr) split = relative;
    char name[sizeof sourceArgument.dirText];
    std::strcpy(name, split);
    *split = 0;
    sourceArgument.dirEnd = uint16_t(split - dir);
    SearchProgram(name);
}

void ExecuteLine(const char* line) {
    ccpFlags |= kNewlineBeforePrompt;
    const char* position = SkipSet(line, CommandLeadSet);
    if (*position == 0) {
        ccpFlags &= uint8_t(~kNewlineBeforePrompt);
        return;
    }
    uint16_t command = 0;
    bool builtin = LookupWord(position, builtinCommands, SeparatorSet, &command);
    // A failure names the command line of a built-in command, the word of
    // a program (shown in scripted runs).
    size_t subjectLength = builtin ? std::strlen(position) : MeasureWord(position, SeparatorSet);
    while (subjectLength > 0 && InSet(position[subjectLength - 1], SeparatorSet)) --subjectLength;
    MessageSubject subject(std::string_view(position, subjectLength));
    if (builtin) {
        position = SkipSet(SkipWord(position, SeparatorSet), SeparatorSet);
        CommandResult result = builtinHandlers[command](position);
        CloseInterruptibleHandles();
        ShowCommandResult(result);
        return;
    }
    if (APIRET error = ParsePathArgument(&position, &sourceArgument)) {
        ShowHostMessage(error);
        NoteCommandFailed();
        return;
    }
    tailPosition = position;
    if (sourceArgument.nameText[0] != 0) {
        char name[sizeof sourceArgument.nameText];
        std::strcpy(name, sourceArgument.nameText);
        SearchProgram(name);
    } else {
        DispatchDirectoryWord(position);
    }
}

// A line of a running job: shown after the prompt unless it starts with
// the at sign or ECHO is OFF, then run as a job's line (SET refuses the
// settings of JobMayNotSet there).
void RunJobLine(const char* line) {
    if (line[0] != '@') {
        ShowCommandPrompt();
        if (!(ccpFlags & kEchoOff)) UTLPRTLN(line);
    }
    lineFromJob = true;
    ExecuteLine(line);
    lineFromJob = false;
}

// The next line comes from CP/M's $$$.SUB when there is one, else from the
// running .SUB job, else from the keyboard.
[[noreturn]] void ProcessLines() {
    static char submitLine[kSubmitLineSize];
    for (;;) {
        lineFromJob = false;
        if (TakeSubmitLine(submitLine)) {
            RunJobLine(submitLine);
            continue;
        }
        if (!BatchJobRunning()) {
            if (startOptions & kExitWhenIdle) EndEmulator();
            ShowCommandPrompt();
            {
                PromptRecall recall;
                ReadLine(commandLine, 255);
            }
            RememberCommandLine(commandLine);
            AllowSubmitJobs();
            ExecuteLine(commandLine);
            continue;
        }
        BatchRead read = ReadBatchLine();
        if (read.outcome == BatchOutcome::Error) ShowHostMessage(read.error);
        if (read.outcome != BatchOutcome::Line) {
            RestoreEchoState();
            continue;
        }
        RunJobLine(batchLine);
    }
}

}  // namespace

void ShowCommandResult(const CommandResult& result) {
    switch (result.outcome) {
        case CommandOutcome::Nothing: break;
        case CommandOutcome::FailureNumber:
            if (result.number != 0) ShowHostMessage(result.number);
            break;
        case CommandOutcome::FailureText: ShowSystemFailure(result.text); break;
        case CommandOutcome::SuccessCount: {
            char digits[12];
            FormatDecimal32(result.count, digits);
            UTLPRTSTR(digits);
            UTLPRTLN(result.text);
            break;
        }
    }
}

Answer AskYesNo() {
    char letters[32] = {};
    uint16_t length = 0;
    DosTrueGetMessage(nullptr, 0, letters, sizeof letters - 1, 0, &length);
    char answer[2] = {};
    ReadLine(answer, 2);
    char typed = ToUpper(answer[0]);
    if (typed == 0) return Answer::Invalid;
    if (typed == letters[2]) return Answer::No;
    if (typed == letters[0]) return Answer::Yes;
    return Answer::Invalid;
}

bool systemAreaPrepared = false;

void PrepareSystemArea() {
    InstallSystemArea();
    memoryImage[0x0000] = 0xC3;
    WriteWord(0x0001, kBiosJumpTable + 3);
    memoryImage[0x0005] = 0xC3;
    WriteWord(0x0006, kBdosEntry);
    systemAreaPrepared = true;
}

namespace {

bool programStarted = false;

// A program sees only FFh when case twins stop a make, rename or delete
// (ED then says nothing and its edit stays in NAME.$$$): name them once the
// program is over.
void ReportCaseTwinsOfProgram() {
    if (!programStarted) return;
    programStarted = false;
    if (HostTakeCaseTwinsRefusal()) ShowHostMessage(ERROR_DUP_NAME);
}

}  // namespace

void StartLoadedProgram(uint16_t startAddress) {
    HostTakeCaseTwinsRefusal();
    programStarted = true;
    ResetProgramReturnCode();
    ClearBreakpoints();
    ApplyRunSettings(startAddress);
    ResumeProcessor();
}

namespace {

// What the command loop does first whenever it is entered.
void CloseLastCommand() {
    abortTarget = LoopTarget::CommandLoop;
    lineFromJob = false;
    ReportCaseTwinsOfProgram();
    RemoveUnfinishedSubmitFiles();
}

}  // namespace

void EndRunAfterLastProgram() {
    // A pending Ctrl-C asks about jobs; a job or a pending command goes on;
    // a traced call writes its line as the transfer leaves it.
    if (!(startOptions & kExitWhenIdle) || (startOptions & kCommandPending) || BatchJobRunning() ||
        (runControl.load() & kBreakSeen) || TracedCallRunning())
        return;
    CloseLastCommand();
    DosSelectDisk(ccpDrive);
    HostSetUserArea(ccpUser);
    // CP/M's $$$.SUB (written by the program) is run by the command loop.
    if (SubmitJobWaiting()) TransferControl(LoopTarget::CommandLines);
    EndEmulator();
}

void ReenterCommandLoop() {
    CloseLastCommand();
    if (startOptions & kCommandPending) {
        startOptions &= uint8_t(~kCommandPending);
        ExecuteLine(commandLine);
        ProcessLines();
    }
    // The drive first: CP/M's $$$.SUB is looked for on the command
    // processor's drive, not on one a program selected.
    DosSelectDisk(ccpDrive);
    HostSetUserArea(ccpUser);
    // Yes ends both kinds of job: the .SUB job and CP/M's $$$.SUB.
    if ((runControl.load() & kBreakSeen) && (BatchJobRunning() || SubmitJobWaiting()) && AskInterruptBatchJob())
        EndSubmitJob();
    runControl.fetch_and(uint8_t(~kBreakSeen));
    ProcessLines();
}

void TakeCommandLines() { ProcessLines(); }
