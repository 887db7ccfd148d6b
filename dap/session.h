// The emulator's side of a debug adapter session: the state shared by the
// reader thread (which takes the editor's messages) and the main line
// (where the debugger runs, through the front end this session sets).
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dap/protocol.h"
#include "debugger/debugger.h"

namespace dap {

enum class Phase {
    Starting,  // launched, the program not yet at its first stop
    Stopped,   // the debugger waits for requests
    Running,   // the program runs
};

enum class BreakpointKind { Source, Function, Instruction };

struct Breakpoint {
    int id;
    uint16_t address;
    BreakpointKind kind;
};

struct Session {
    std::unique_ptr<Channel> channel;
    int fd = -1;
    pthread_t mainLine;
    std::thread reader;

    // Guarded by lock.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Json> queue;  // requests for the main line
    Phase phase = Phase::Starting;
    bool configured = false;
    bool launchAnswered = false;
    bool endWanted = false;  // terminate, disconnect, or the editor is gone
    std::map<std::string, std::vector<Breakpoint>> sourceBreakpoints;  // by the file's real path
    std::vector<Breakpoint> functionBreakpoints, instructionBreakpoints;
    int nextBreakpointId = 1;

    std::atomic<bool> ownStopWanted{false};
    std::atomic<bool> exiting{false};

    // From initialize and launch (written before the reader starts).
    Json launchRequest;
    LaunchPlan plan;
    bool linesStartAt1 = true;
    bool columnsStartAt1 = true;
    bool clientTakesInvalidated = false;
    bool clientTakesMemoryEvents = false;

    // The main line's own.
    StopReport report{};
    bool stopToReport = false;
    bool entryStop = true;
    bool steppingOut = false;
    uint16_t stepOutTarget = 0, stepOutStack = 0;
    Json resumeResponse;             // the answer to the request that resumes
    bool announceContinued = false;  // a resume the editor did not ask for (evaluate G)
    bool capturing = false;
    std::string captured;  // code page 850
};

extern Session* session;

// The main line's answers to the requests it takes (requests.cpp).
enum class Outcome { Stay, Resume, Quit };
Outcome HandleOnMainLine(const Json& request);

// The front's end pieces requests.cpp uses.
void Send(Json message);
void Respond(const Json& request, Json body = Json::object());
void RespondError(const Json& request, const std::string& message);
// Runs a debugger command line with its output captured; the text (UTF-8,
// without a last line end) and the result.
std::string RunCaptured(const std::string& line, DebugResult* result);
// An address from a memory reference, a label, label+hex or a hexadecimal
// number (with or without 0x); false when it names none.
bool ResolveAddress(const std::string& text, uint16_t* address);
// The breakpoints the editor set, into the debugger's table (main line,
// program stopped).
void ApplyBreakpoints();
std::string Hex4(uint16_t value);
std::string Hex2(uint8_t value);

}  // namespace dap
