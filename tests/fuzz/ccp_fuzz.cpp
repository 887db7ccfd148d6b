// Fuzz target: the command line's parsing and the batch job reader.
//
// An input is a command line (up to the first zero byte), a prompt text, a
// chain of folder names to stand in, and the rest as a .SUB file on the
// scratch drive. The command line goes through the parsing the command loop
// and the file commands do (drive prefixes, path arguments, full and target
// names, default FCBs and command tail in page zero); it is also the job's
// parameter line. Each line the job reader hands out is parsed the same way.
// The prompt text is expanded as CCP-PROMPT in the folder chain.
#include <cstdint>
#include <cstring>
#include <string>

#include "ccp/batch.h"
#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "machine/machine.h"
#include "tackle/tackle.h"
#include "tests/fuzz/input_reader.h"
#include "tests/fuzz/scratch_drive.h"

namespace {

fuzz::ScratchDrive drive;

void ParseLine(const char* line, const std::string& foundName) {
    const char* position = SkipSet(line, CommandLeadSet);
    uint16_t value = 0;
    LookupWord(position, offOnChoices, SeparatorSet, &value);
    LookupWord(position, asciiSizeChoices, EndOnlySet, &value);

    // As a program's name and tail: the two default FCBs and the tail.
    const char* word = SkipSet(SkipWord(position, SeparatorSet), SeparatorSet);
    const char* second = BuildDefaultFcb(word, 0x005C);
    BuildDefaultFcb(SkipSet(second, SeparatorSet), 0x006C);
    BuildCommandTail(word);

    // As a file command's source and target.
    if (ParsePathArgument(&position, &sourceArgument) != NO_ERROR) return;
    RequireArgument(&sourceArgument);
    DefaultToAllFiles(&sourceArgument);
    const char* fullPath = nullptr;
    BuildFullPath(foundName.c_str(), &fullPath);
    if (ParsePathArgument(&position, &targetArgument) != NO_ERROR) return;
    DefaultToAllFiles(&targetArgument);
    DeriveTargetName(foundName.c_str(), &fullPath);
    RequireEndOfLine(position);
}

// Stands in a chain of new folders (names of at most eight bytes).
void EnterFolders(const std::string& names) {
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find('/', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start < 8 ? end - start : 8);
        start = end + 1;
        if (name.empty() || name.find_first_of(std::string("\\:.*?\0", 6)) != std::string::npos) continue;
        DosMkDir(name.c_str());
        if (DosChDir(name.c_str()) != NO_ERROR) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceScreen();
    drive.Create();
    ccpDriveMap = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::InputReader data(bytes, size);
    drive.Reset();
    DosChDir("\\");

    std::string line = data.Line().substr(0, sizeof commandLine - 1);
    std::strcpy(commandLine, line.c_str());
    std::string foundName = data.Line().substr(0, 12);
    ParseLine(commandLine, foundName);

    std::string prompt = data.Line();
    EnterFolders(data.Line());
    if (prompt.find('=') == std::string::npos) UTLENVSET(("CCP-PROMPT=" + prompt).c_str());
    ShowPrompt("CCP-PROMPT", "($P)");
    DosChDir("\\");

    std::string job = data.Bytes(data.Remaining());
    HFILE handle = 0;
    uint16_t action = 0;
    if (DosOpen("JOB.SUB", &handle, &action, 0, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE) != NO_ERROR)
        __builtin_trap();
    uint16_t written = 0;
    uint32_t position = 0;
    DosWrite(handle, job.data(), uint16_t(job.size()), &written);
    DosChgFilePtr(handle, 0, FILE_BEGIN, &position);
    StartBatchJob(handle);
    for (int lines = 0; lines < 1000; ++lines) {
        BatchRead read = ReadBatchLine();
        if (read.outcome != BatchOutcome::Line) break;
        if (std::strlen(batchLine) >= sizeof batchLine) __builtin_trap();
        ParseLine(batchLine, foundName);
    }
    EndBatchJob();
    drive.CheckOutsideUntouched();
    return 0;
}
