// CP/M's own batch jobs: the file $$$.SUB that SUBMIT.COM writes on the
// current drive, taken by the command loop one record (one command line) at
// a time, last record first. The command processor's own .SUB jobs are
// another matter (batch.h).
#pragma once

#include <cstddef>

#include "host/host.h"

// A record holds a length byte and at most 127 characters.
constexpr size_t kSubmitLineSize = 128;

// True when $$$.SUB exists in the current directory of the current drive
// and is no symbolic link.
bool SubmitJobWaiting();

// Takes the last record of $$$.SUB into line (zero-terminated) and cuts it
// off the file; the file is deleted with its last record. False when there
// is no such file or it is empty (then deleted). When the file cannot be
// read or shortened, its host message is shown and $$$.SUB is left alone
// until AllowSubmitJobs, so that no line runs twice. A $$$.SUB that is a
// symbolic link is left alone and not run; one line says so, once while it
// stays.
bool TakeSubmitLine(char (&line)[kSubmitLineSize]);

// Deletes $$$.SUB, ending the job (yes to the interruption question).
void EndSubmitJob();

// Called for every typed line: $$$.SUB is looked at again.
void AllowSubmitJobs();

// After a program: deletes each $$$.SUB it made or wrote and did not close
// after its last write, or whose write failed (CP/M would find it empty),
// with one line each. One that cannot be deleted is not run while it stays.
void RemoveUnfinishedSubmitFiles();
