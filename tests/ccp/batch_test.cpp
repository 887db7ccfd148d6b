// Batch job lines: line ends, Ctrl-Z, parameter substitution, echo state and
// the interruption question, over an in-memory .SUB file.
#include "ccp/batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ccp/ccp_internal.h"
#include "tackle/tackle.h"

// The command processor's state this code reads and writes.
char commandLine[256];
// Flag bits the batch code reads and changes; SetUp leaves only kNewlineBeforePrompt set, so every
// test starts with echo on (kEchoOff clear).
uint8_t ccpFlags;

namespace {

// An in-memory file served by the DosRead, DosClose and DosChgFilePtr fakes below; position is the
// next read offset, which reads advance and seeks move.
struct FakeFile {
    std::string bytes;
    size_t position = 0;
    bool open = false;
    // Only a read that starts exactly at this offset fails, and it fails before moving position;
    // the npos default means no read ever fails.
    size_t failAt = std::string::npos;  // a read at this position fails
};
// Handles index this vector through at(), so a handle outside 0-3 throws instead of touching other
// memory; the tests use handles 1 and 2.
std::vector<FakeFile> files(4);  // handle = index; 0 is never used
// Each AskYesNo call takes one answer from the front, so a test queues exactly as many answers as
// questions it expects.
std::deque<Answer> answers;
// Collects everything passed to ShowSystemText, so prompts can be compared byte for byte.
std::string screen;
int questionsAsked = 0;

// Replaces the slot, so the old file's contents and open state are lost; failAt returns to its
// npos default.
HFILE OpenFake(HFILE handle, std::string bytes) {
    files[handle] = FakeFile{std::move(bytes), 0, true};
    return handle;
}

void SetParameterLine(const char* line) { strcpy(commandLine, line); }

// All lines of a job, with "<error N>" for a read failure.
std::vector<std::string> RunJob(const std::string& text) {
    // The guard caps the loop at 100 reads, so a reader that never reports Ended makes the test
    // fail instead of hang; an error is recorded as a line and stops the loop.
    StartBatchJob(OpenFake(1, text));
    std::vector<std::string> lines;
    for (int guard = 0; guard < 100; ++guard) {
        BatchRead read = ReadBatchLine();
        if (read.outcome == BatchOutcome::Ended) break;
        if (read.outcome == BatchOutcome::Error) {
            lines.push_back("<error " + std::to_string(read.error) + ">");
            break;
        }
        // batchLine holds only the most recent line, so it is copied before the next read
        // overwrites it.
        lines.push_back(batchLine);
    }
    return lines;
}

class BatchJob : public ::testing::Test {
protected:
    void SetUp() override {
        // The job left by an earlier test is ended before files is rebuilt, so its close still
        // reaches the old entry.
        EndBatchJob();
        files.assign(4, FakeFile{});
        answers.clear();
        screen.clear();
        questionsAsked = 0;
        ccpFlags = kNewlineBeforePrompt;
        // Default parameters: %0 is COMPILE, %1 is FOO, %2 is B:.
        SetParameterLine("COMPILE FOO B:");
    }
};

}  // namespace

// Returns the lesser of count and the bytes left, so at the end of the file it returns 0 bytes
// with NO_ERROR; for example, a 6-byte file at position 3 read with count 128 gives 3 bytes.
APIRET DosRead(HFILE handle, void* buffer, uint16_t count, uint16_t* bytesRead) {
    FakeFile& file = files.at(handle);
    if (!file.open) return ERROR_INVALID_HANDLE;
    if (file.position == file.failAt) return ERROR_ACCESS_DENIED;
    size_t n = std::min<size_t>(count, file.bytes.size() - file.position);
    memcpy(buffer, file.bytes.data() + file.position, n);
    file.position += n;
    *bytesRead = uint16_t(n);
    return NO_ERROR;
}
APIRET DosClose(HFILE handle) {
    files.at(handle).open = false;
    return NO_ERROR;
}
// Only moves relative to the current position are accepted; a negative distance moves back toward
// the start.
APIRET DosChgFilePtr(HFILE handle, int32_t distance, uint16_t moveType, uint32_t* newPosition) {
    FakeFile& file = files.at(handle);
    EXPECT_EQ(moveType, FILE_CURRENT);
    file.position = size_t(int64_t(file.position) + distance);
    *newPosition = uint32_t(file.position);
    return NO_ERROR;
}
// Counts each question so tests can check how often the prompt was repeated.
Answer AskYesNo() {
    ++questionsAsked;
    Answer a = answers.front();
    answers.pop_front();
    return a;
}
void ShowSystemText(const char* text) { screen += text; }

// Each case runs a fresh job on handle 1, and afterwards the job must be over and its file closed,
// even for an empty file or one stopped by Ctrl-Z. Traced: in "A\r\r\nB" the first CR ends "A",
// then CR LF ends an empty line.
TEST_F(BatchJob, LineEnds) {
    struct Case {
        std::string file;
        std::vector<std::string> lines;
        const char* why;
    } cases[] = {
        {"A\r\nB\r\n", {"A", "B"}, "CR LF"},
        {"A\rB\rC", {"A", "B", "C"}, "CR alone; the byte after it starts the next line"},
        {"A\r\nB", {"A", "B"}, "last line without a line end still runs"},
        {"A\r", {"A"}, "file ends right after a CR"},
        {"A\r\n\x1A" "B\r\n", {"A"}, "Ctrl-Z at the start of a line ends the job"},
        {"A\x1A" "B\r\n", {"A"}, "text after a Ctrl-Z is never read"},
        {"", {}, "empty file"},
        {"\r\n\r\nX", {"", "", "X"}, "empty lines are lines"},
        {"A\nB\nC", {"A", "B", "C"}, "a lone LF (a Linux text file) ends a line too"},
        {"A\n\nB\r\n", {"A", "", "B"}, "LF LF: an empty line between"},
        {"A\r\nB\rC\nD", {"A", "B", "C", "D"}, "mixed line ends"},
        {"A\r\r\nB", {"A", "", "B"}, "CR CR LF: an empty line between"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunJob(c.file), c.lines) << c.why;
        EXPECT_FALSE(BatchJobRunning()) << c.why;
        EXPECT_FALSE(files[1].open) << c.why;
    }
}

// A 300-character line keeps its first 254 characters; the rest up to its CR LF is dropped, and
// the following line arrives intact.
TEST_F(BatchJob, LongLinesLoseTheirExcess) {
    std::string longLine(300, 'x');
    std::vector<std::string> lines = RunJob(longLine + "\r\nNEXT\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(254, 'x'));
    EXPECT_EQ(lines[1], "NEXT");
}

// Both $ and % followed by a digit take that parameter from the parameter line, which is split at
// blanks, commas, semicolons and tabs, with leading blanks skipped. A missing parameter gives
// nothing ($9 in "compile foo"). A prefix before anything else passes the next character on
// literally: %% gives %, %a gives a, %$1 gives $1. A $ also keeps itself: $$ stays $$, and $%1
// stays $%1 because the % after it is taken literally. A $ or % at the end of the line vanishes.
TEST_F(BatchJob, ParameterSubstitution) {
    struct Case {
        const char* parameterLine;
        const char* jobLine;
        const char* expected;
    } cases[] = {
        {"COMPILE FOO B:", "ASM $1.$2", "ASM FOO.B:"},
        {"COMPILE FOO B:", "ECHO %0 done", "ECHO COMPILE done"},
        {"COMPILE FOO B:", "PIP %3=X", "PIP =X"},
        {"compile foo", "$0 $9", "compile "},
        {"  X,Y;Z\tW", "%0%1%2%3", "XYZW"},
        {"X", "100%% $$ %a $a", "100% $$ a $a"},
        {"X 1", "$%1", "$%1"},
        {"X 1", "%$1", "$1"},
        {"X 1", "end$", "end"},
        {"X 1", "end%", "end"},
    };
    for (const Case& c : cases) {
        SetParameterLine(c.parameterLine);
        EXPECT_EQ(RunJob(std::string(c.jobLine) + "\r\n"), std::vector<std::string>{c.expected})
            << c.parameterLine << " / " << c.jobLine;
    }
}

TEST_F(BatchJob, ReadErrorEndsTheJobAndRestoresEcho) {
    StartBatchJob(OpenFake(1, "A\r\nB\r\n"));
    // Offset 3 is the first byte after "A\r\n", so the first line still comes back and the next
    // read fails.
    files[1].failAt = 3;
    // Echo is switched off only after the job started, so the restore on error must clear the bit.
    ccpFlags |= kEchoOff;  // ECHO OFF inside the job
    EXPECT_EQ(ReadBatchLine().outcome, BatchOutcome::Line);
    BatchRead read = ReadBatchLine();
    EXPECT_EQ(read.outcome, BatchOutcome::Error);
    EXPECT_EQ(read.error, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(BatchJobRunning());
    EXPECT_FALSE(files[1].open);
    EXPECT_FALSE(ccpFlags & kEchoOff);
}

TEST_F(BatchJob, EchoStateOfTheFirstJobIsRestored) {
    // Started with ECHO ON, turned off inside, replaced by a second job:
    // the end restores ON.
    StartBatchJob(OpenFake(1, "ECHO OFF\r\nSECOND\r\nNEVER\r\n"));
    // Reads the "ECHO OFF" line; the test then sets the flag itself, as that command would.
    ReadBatchLine();
    ccpFlags |= kEchoOff;
    // Starting a job while one runs closes the first file, yet the echo state saved when the first
    // job started is what the end of the job restores.
    StartBatchJob(OpenFake(2, "LAST\r\n"));
    EXPECT_FALSE(files[1].open) << "the replaced job's file is closed";
    EXPECT_EQ(ReadBatchLine().outcome, BatchOutcome::Line);
    EXPECT_STREQ(batchLine, "LAST");
    EXPECT_EQ(ReadBatchLine().outcome, BatchOutcome::Ended);
    EXPECT_FALSE(ccpFlags & kEchoOff);

    // Started with ECHO OFF: it stays off afterwards.
    ccpFlags |= kEchoOff;
    // This job starts with echo off, so off is what its end restores; the ECHO ON line is only
    // read, never carried out here.
    RunJob("ECHO ON\r\n");
    EXPECT_TRUE(ccpFlags & kEchoOff);
}

// An Invalid answer repeats the prompt, each time after CR LF; No leaves the job running with its
// next line still readable. Yes ends the job, closes its file and restores the echo state from the
// job's start.
TEST_F(BatchJob, InterruptionQuestion) {
    StartBatchJob(OpenFake(1, "A\r\nB\r\n"));
    ccpFlags |= kEchoOff;
    answers = {Answer::Invalid, Answer::No};
    AskInterruptBatchJob();
    EXPECT_EQ(questionsAsked, 2) << "an invalid answer asks again";
    EXPECT_EQ(screen, "\r\nStapeljob unterbrechen (J/N)? \r\nStapeljob unterbrechen (J/N)? ");
    EXPECT_TRUE(BatchJobRunning());
    EXPECT_EQ(ReadBatchLine().outcome, BatchOutcome::Line);

    answers = {Answer::Yes};
    AskInterruptBatchJob();
    EXPECT_FALSE(BatchJobRunning());
    EXPECT_FALSE(files[1].open);
    EXPECT_FALSE(ccpFlags & kEchoOff) << "the echo state of the job's start is back";
}
