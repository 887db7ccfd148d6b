// Batch jobs: the lines of a .SUB file run as if typed, with $n and %n
// replaced by the words of the line that started the job (commandLine).
// Jobs do not nest: a .SUB file started from a job replaces it.
#pragma once

#include <cstdint>

#include "host/host.h"

// Handle of the running job's file; 0 when no job runs.
extern HFILE batchFile;

// The job's current line (at most 254 characters and a zero byte), filled by
// ReadBatchLine. Separate from commandLine, which supplies the parameters.
extern char batchLine[255];

// Starts a job on an open .SUB file (read access, others denied writing).
// A running job is closed and replaced, and the echo state saved when the
// first job began is kept; otherwise the current echo state is saved.
void StartBatchJob(HFILE handle);

inline bool BatchJobRunning() { return batchFile != 0; }

enum class BatchOutcome : uint8_t {
    Line,   // a line is in batchLine
    Ended,  // end of file or Ctrl-Z: the job is over, the echo state restored
    Error,  // read error: the file is closed, the echo state restored
};
struct BatchRead {
    BatchOutcome outcome;
    APIRET error;  // the host error number with BatchOutcome::Error
};

// Takes the job's next line. A line ended by end of file or Ctrl-Z is the
// last one: the next call ends the job without reading further.
BatchRead ReadBatchLine();

// The question after a Ctrl-C while a job runs ("Stapeljob unterbrechen
// (J/N)? "), asked again after an invalid answer. Yes ends the job (file
// closed, echo state restored) and returns true; no leaves it running. The
// caller clears breakSeen.
bool AskInterruptBatchJob();

// Ends the running job, if any: closes its file and restores the echo state.
void EndBatchJob();

// Restores echoOff from echoOffSaved (done by every end of a job; harmless
// to repeat).
void RestoreEchoState();
