// Batch jobs: lines of a .SUB file with parameter substitution.
#include "ccp/batch.h"

#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "tackle/tackle.h"

HFILE batchFile = 0;
char batchLine[255];

namespace {

constexpr uint16_t kBatchLineRoom = sizeof batchLine - 1;
constexpr char kCtrlZ = 0x1A;

// Set when the last line ended at the end of the file or at a Ctrl-Z: the
// next read ends the job without touching the file again.
bool batchTextEnded = false;

void CloseBatchFile() {
    if (batchFile != 0) DosClose(batchFile);
    batchFile = 0;
    batchTextEnded = false;
}

// The n-th word of the parameter line (commandLine); word 0 is the name that
// started the job. Returns nullptr when there are fewer words.
const char* FindParameter(unsigned n) {
    const char* word = SkipSet(commandLine, CommandLeadSet);
    for (; n > 0 && *word != '\0'; --n) word = SkipSet(SkipWord(word, SeparatorSet), SeparatorSet);
    return *word != '\0' ? word : nullptr;
}

struct LineBuilder {
    uint16_t length = 0;
    char introducer = 0;  // a pending "$" or "%"

    void Append(char c) {
        if (length < kBatchLineRoom) batchLine[length++] = c;
    }
    void AppendParameter(unsigned n) {
        const char* word = FindParameter(n);
        if (word == nullptr) return;
        for (; !InSet(*word, SeparatorSet); ++word) Append(*word);
    }
    // One byte of the file's line, through the parameter substitution.
    void Take(char c) {
        if (introducer == 0) {
            if (c == '$' || c == '%')
                introducer = c;
            else
                Append(c);
            return;
        }
        char lead = introducer;
        introducer = 0;
        if (c >= '0' && c <= '9') {
            AppendParameter(unsigned(c - '0'));
        } else {
            if (lead == '$') Append('$');  // "$x" stays; "%x" drops the "%"
            Append(c);
        }
    }
    // A pending introducer at the end of the line is dropped.
    void Finish() { batchLine[length] = '\0'; }
};

}  // namespace

void RestoreEchoState() {
    ccpFlags = uint8_t((ccpFlags & ~kEchoOff) | ((ccpFlags & kEchoOffSaved) ? kEchoOff : 0));
}

void StartBatchJob(HFILE handle) {
    if (batchFile != 0)
        CloseBatchFile();  // replaced: the echo state of the first job stays saved
    else
        ccpFlags = uint8_t((ccpFlags & ~kEchoOffSaved) | ((ccpFlags & kEchoOff) ? kEchoOffSaved : 0));
    batchFile = handle;
    batchTextEnded = false;
}

void EndBatchJob() {
    if (batchFile == 0) return;
    CloseBatchFile();
    RestoreEchoState();
}

BatchRead ReadBatchLine() {
    LineBuilder line;
    batchLine[0] = '\0';
    if (batchFile == 0) return {BatchOutcome::Ended, 0};
    if (batchTextEnded) {
        EndBatchJob();
        return {BatchOutcome::Ended, 0};
    }
    for (;;) {
        char c;
        uint16_t got = 0;
        APIRET status = DosRead(batchFile, &c, 1, &got);
        if (status != NO_ERROR) {
            EndBatchJob();
            return {BatchOutcome::Error, status};
        }
        if (got == 0 || c == kCtrlZ) {
            if (line.length == 0) {
                EndBatchJob();
                return {BatchOutcome::Ended, 0};
            }
            batchTextEnded = true;
            line.Finish();
            return {BatchOutcome::Line, 0};
        }
        if (c == '\r') {
            char next;
            status = DosRead(batchFile, &next, 1, &got);
            if (status == NO_ERROR && got == 1 && next != '\n') {
                uint32_t position;
                DosChgFilePtr(batchFile, -1, FILE_CURRENT, &position);
            }
            // A read error here shows at the next line's first read.
            line.Finish();
            return {BatchOutcome::Line, 0};
        }
        // A line feed that does not follow a carriage return ends the line
        // too: .SUB files written by Linux editors.
        if (c == '\n') {
            line.Finish();
            return {BatchOutcome::Line, 0};
        }
        line.Take(c);
    }
}

bool AskInterruptBatchJob() {
    for (;;) {
        ShowSystemText("\r\nStapeljob unterbrechen (J/N)? ");
        switch (AskYesNo()) {
        case Answer::No: return false;
        case Answer::Yes: EndBatchJob(); return true;
        case Answer::Invalid: break;
        }
    }
}
