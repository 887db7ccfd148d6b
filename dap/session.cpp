// The emulator's side of a debug adapter session: the connection, the
// launch, the reader thread that takes the editor's messages, the
// debugger's front end on the main line, and the end of the session.
//
// Threads: the reader answers what needs no stopped program (threads,
// breakpoints, pause, terminate) itself and queues the rest for the main
// line, where the debugger waits in nextCommand while the program is
// stopped. Breakpoints set while the program runs reach the debugger's table
// at a stop of the session's own (the core's stop request): the debugger
// hands it to takeOwnStop and lets the program go on at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "dap/dap.h"
#include "dap/session.h"
#include "host/host.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"
#include "symbols/symbols.h"

namespace dap {

Session* session = nullptr;

void RunRelay(const char* selfPath);  // relay.cpp

namespace {

constexpr const char* kRunning = "Das Programm l\u00E4uft";

// ------------------------------------------------------------ messages ---

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A source line from the editor's numbering to ours (from 1), and back.
int64_t LineIn(int64_t line) { return session->linesStartAt1 ? line : line + 1; }
int64_t LineOut(int64_t line) { return session->linesStartAt1 ? line : line - 1; }

// The addresses of the editor's breakpoints; lock held.
std::set<uint16_t> AddressesInUse(const std::vector<Breakpoint>* leaveOut) {
    std::set<uint16_t> addresses;
    auto add = [&](const std::vector<Breakpoint>& list) {
        if (&list == leaveOut) return;
        for (const Breakpoint& breakpoint : list) addresses.insert(breakpoint.address);
    };
    for (const auto& [path, list] : session->sourceBreakpoints) add(list);
    add(session->functionBreakpoints);
    add(session->instructionBreakpoints);
    return addresses;
}

// Takes a breakpoint at address into list, if the table has room for its
// address; the protocol's answer for it.
Json Take(std::vector<Breakpoint>& list, std::set<uint16_t>& inUse, uint16_t address, BreakpointKind kind) {
    if (!inUse.count(address) && inUse.size() >= kFrontEndBreakpoints)
        return {{"verified", false}, {"message", "zu viele Breakpoints definiert"}};
    inUse.insert(address);
    Breakpoint breakpoint{session->nextBreakpointId++, address, kind};
    list.push_back(breakpoint);
    return {{"id", breakpoint.id}, {"verified", true}, {"instructionReference", "0x" + Hex4(address)}};
}

void BreakpointsChanged() {
    if (session->phase == Phase::Running) {
        // Into the table at a stop of our own, at once.
        session->ownStopWanted = true;
        processorCore->requestStop();
    }
}

void SetSourceBreakpoints(const Json& request) {
    const Json& arguments = ArgumentsOf(request);
    const Json& source = ObjectArgument(arguments, "source");
    if (source.is_null()) throw ArgumentError{"Argument \u201Esource\u201C fehlt"};
    std::string path = StringArgument(source, "path", "");
    const Json& wanted = ArrayArgument(arguments, "breakpoints");
    std::vector<int64_t> lines;
    if (!wanted.is_null()) {
        for (const Json& item : wanted) {
            if (!item.is_object()) throw ArgumentError{"Argument \u201Ebreakpoints\u201C muss Objekte enthalten"};
            lines.push_back(IntegerArgument(item, "line"));
        }
    } else {
        const Json& plain = ArrayArgument(arguments, "lines");
        if (!plain.is_null())
            for (const Json& line : plain) {
                if (!line.is_number_integer()) throw ArgumentError{"Argument \u201Elines\u201C muss Zahlen enthalten"};
                lines.push_back(line.get<int64_t>());
            }
    }

    std::shared_ptr<const DebugInfo> info = CurrentDebugInfo();
    std::string real = CanonicalPath(path);
    bool inSource = info && !info->sourcePath.empty() && CanonicalPath(info->sourcePath) == real;
    bool inListing = info && !info->listingPath.empty() && CanonicalPath(info->listingPath) == real;

    Json answers = Json::array();
    std::lock_guard<std::mutex> hold(session->lock);
    std::vector<Breakpoint>& list = session->sourceBreakpoints[real];
    std::set<uint16_t> inUse = AddressesInUse(&list);
    list.clear();
    for (int64_t line : lines) {
        const ListingLine* entry = nullptr;
        if ((inSource || inListing) && LineIn(line) > 0 && LineIn(line) <= INT32_MAX)
            entry = info->listing.CodeLineFrom(uint32_t(LineIn(line)), inSource);
        if (!entry) {
            answers.push_back({{"verified", false},
                               {"message", inSource || inListing ? "Keine Befehle ab dieser Zeile"
                                                                 : "Zu dieser Datei ist kein Listing geladen"}});
            continue;
        }
        Json answer = Take(list, inUse, entry->address, BreakpointKind::Source);
        if (answer["verified"]) {
            uint32_t actual = inSource ? info->listing.SourceLineOf(*entry) : entry->line;
            answer["line"] = LineOut(actual);
            answer["source"] = source;
        }
        answers.push_back(answer);
    }
    if (list.empty()) session->sourceBreakpoints.erase(real);
    BreakpointsChanged();
    Respond(request, {{"breakpoints", answers}});
}

void SetFunctionBreakpoints(const Json& request) {
    const Json& wanted = ArrayArgument(ArgumentsOf(request), "breakpoints");
    std::vector<std::string> names;
    if (!wanted.is_null())
        for (const Json& item : wanted) {
            if (!item.is_object()) throw ArgumentError{"Argument \u201Ebreakpoints\u201C muss Objekte enthalten"};
            names.push_back(StringArgument(item, "name"));
        }
    Json answers = Json::array();
    std::lock_guard<std::mutex> hold(session->lock);
    std::set<uint16_t> inUse = AddressesInUse(&session->functionBreakpoints);
    session->functionBreakpoints.clear();
    for (const std::string& name : names) {
        uint16_t address;
        if (!ResolveAddress(name, &address)) {
            answers.push_back({{"verified", false}, {"message", "Marke nicht gefunden: " + name}});
            continue;
        }
        answers.push_back(Take(session->functionBreakpoints, inUse, address, BreakpointKind::Function));
    }
    BreakpointsChanged();
    Respond(request, {{"breakpoints", answers}});
}

void SetInstructionBreakpoints(const Json& request) {
    const Json& wanted = ArrayArgument(ArgumentsOf(request), "breakpoints");
    std::vector<std::pair<std::string, int64_t>> references;
    if (!wanted.is_null())
        for (const Json& item : wanted) {
            if (!item.is_object()) throw ArgumentError{"Argument \u201Ebreakpoints\u201C muss Objekte enthalten"};
            const int64_t none = 0;
            references.emplace_back(StringArgument(item, "instructionReference"), IntegerArgument(item, "offset", &none));
        }
    Json answers = Json::array();
    std::lock_guard<std::mutex> hold(session->lock);
    std::set<uint16_t> inUse = AddressesInUse(&session->instructionBreakpoints);
    session->instructionBreakpoints.clear();
    for (const auto& [reference, offset] : references) {
        uint16_t address;
        int64_t at = 0;
        if (ResolveAddress(reference, &address)) at = int64_t(address) + offset;
        if (!ResolveAddress(reference, &address) || at < 0 || at > 0xFFFF) {
            answers.push_back({{"verified", false}, {"message", "Keine Adresse: " + reference}});
            continue;
        }
        answers.push_back(Take(session->instructionBreakpoints, inUse, uint16_t(at), BreakpointKind::Instruction));
    }
    BreakpointsChanged();
    Respond(request, {{"breakpoints", answers}});
}

// Terminate, disconnect, or the editor gone: the program ends, and with it
// the emulator (its command line was /C).
void EndSession() {
    std::lock_guard<std::mutex> hold(session->lock);
    session->endWanted = true;
    if (session->phase == Phase::Running) RequestProgramEnd();
    session->wake.notify_all();
}

// Requests the main line must answer while the program is stopped.
bool NeedsMainLine(const std::string& command) {
    static const std::set<std::string> commands = {
        "configurationDone", "continue", "next",        "stepIn",      "stepOut",
        "stackTrace",        "scopes",   "variables",   "setVariable", "readMemory",
        "writeMemory",       "disassemble", "evaluate", "source",
    };
    return commands.count(command) != 0;
}

void HandleOnReader(const Json& request) {
    const std::string command = request["command"].get<std::string>();
    if (command == "threads") {
        Respond(request, {{"threads", Json::array({{{"id", 1}, {"name", session->plan.programName}}})}});
    } else if (command == "setBreakpoints") {
        SetSourceBreakpoints(request);
    } else if (command == "setFunctionBreakpoints") {
        SetFunctionBreakpoints(request);
    } else if (command == "setInstructionBreakpoints") {
        SetInstructionBreakpoints(request);
    } else if (command == "setExceptionBreakpoints") {
        Respond(request, {{"breakpoints", Json::array()}});
    } else if (command == "pause") {
        bool running;
        {
            std::lock_guard<std::mutex> hold(session->lock);
            running = session->phase == Phase::Running;
        }
        // The stop a Ctrl-C makes with DEBUG ON.
        if (running) pthread_kill(session->mainLine, SIGINT);
        Respond(request);
    } else if (command == "terminate" || command == "disconnect") {
        Respond(request);
        EndSession();
    } else if (command == "initialize" || command == "launch" || command == "attach") {
        RespondError(request, "Die Sitzung l\u00E4uft schon");
    } else if (NeedsMainLine(command)) {
        std::lock_guard<std::mutex> hold(session->lock);
        if (session->phase == Phase::Running) {
            RespondError(request, kRunning);
            return;
        }
        session->queue.push_back(request);
        session->wake.notify_all();
    } else {
        RespondError(request, "Unbekannter Befehl: " + command);
    }
}

// Checks an incoming message; false (answered) when it is no request.
bool ReadRequest(const std::string& body, Json* request) {
    *request = Json::parse(body, nullptr, false);
    if (request->is_discarded()) {
        Send(ErrorResponse(0, "", "Die Nachricht ist kein g\u00FCltiges JSON"));
        return false;
    }
    std::string fault = RequestFault(*request);
    if (!fault.empty()) {
        int64_t seq = 0;
        if (request->is_object() && request->contains("seq") && (*request)["seq"].is_number_integer())
            seq = (*request)["seq"].get<int64_t>();
        Send(ErrorResponse(seq, "", fault));
        return false;
    }
    return true;
}

void ReaderLoop() {
    // Signals belong to the main line: Ctrl-C, input, the terminal's.
    sigset_t all;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, synchronous);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        std::string body;
        Channel::Received received = session->channel->Receive(&body, 100);
        if (session->exiting) return;
        if (received == Channel::Received::Timeout) {
            // A stop request can come too late for a resume in progress.
            std::lock_guard<std::mutex> hold(session->lock);
            if (session->ownStopWanted && session->phase == Phase::Running) processorCore->requestStop();
            continue;
        }
        if (received == Channel::Received::Broken) {
            Send(ErrorResponse(0, "", "Nachricht nicht lesbar (" + session->channel->error() + "), Sitzung beendet"));
            EndSession();
            return;
        }
        if (received == Channel::Received::Closed) {
            EndSession();
            return;
        }
        Json request;
        if (!ReadRequest(body, &request)) continue;
        try {
            HandleOnReader(request);
        } catch (const ArgumentError& fault) {
            RespondError(request, fault.message);
        } catch (const Json::exception& fault) {
            RespondError(request, std::string("Falsche Argumente: ") + fault.what());
        }
    }
}

// ----------------------------------------------------------- front end ---

// The stopped event for the stop the debugger reported; lock held.
Json StoppedEvent() {
    const StopReport& report = session->report;
    Json body = {{"threadId", 1}, {"allThreadsStopped", true}};
    uint16_t pc = cpuRegisters.PC;
    if (report.interrupted) {
        body["reason"] = "pause";
    } else if (report.frontEndBreakpoint >= 0) {
        Json ids = Json::array();
        BreakpointKind kind = BreakpointKind::Source;
        auto collect = [&](const std::vector<Breakpoint>& list) {
            for (const Breakpoint& breakpoint : list)
                if (breakpoint.address == pc) {
                    if (ids.empty()) kind = breakpoint.kind;
                    ids.push_back(breakpoint.id);
                }
        };
        for (const auto& [path, list] : session->sourceBreakpoints) collect(list);
        collect(session->functionBreakpoints);
        collect(session->instructionBreakpoints);
        body["reason"] = kind == BreakpointKind::Function      ? "function breakpoint"
                         : kind == BreakpointKind::Instruction ? "instruction breakpoint"
                                                               : "breakpoint";
        body["hitBreakpointIds"] = ids;
    } else if (report.userBreakpoint >= 0) {
        body["reason"] = "breakpoint";
        body["description"] = "Breakpoint " + std::to_string(report.userBreakpoint);
    } else if (report.atTemporary) {
        body["reason"] = "step";
    } else {
        // The program's own stop: HALT, IN or OUT, or an instruction the
        // processor does not run.
        uint8_t opcode = memoryImage[pc], next = memoryImage[uint16_t(pc + 1)];
        std::string what = opcode == 0x76                                        ? "HALT"
                           : opcode == 0xDB || (opcode == 0xED && (next & 0xC7) == 0x40) ? "IN"
                           : opcode == 0xD3 || (opcode == 0xED && (next & 0xC7) == 0x41) ? "OUT"
                                                                                          : "Befehl";
        body["reason"] = "exception";
        body["description"] = what;
        body["text"] = "Programmunterbrechung: " + what + " bei " + Hex4(pc);
    }
    return body;
}

// The main line goes on with the program; lock held. Requests that came
// meanwhile find it running.
DebugResult Resume(std::unique_lock<std::mutex>& hold) {
    session->phase = Phase::Running;
    for (const Json& request : session->queue) RespondError(request, kRunning);
    session->queue.clear();
    hold.unlock();
    ApplyBreakpoints();
    // Answered only now, so that a pause right after it finds the program
    // running.
    if (!session->resumeResponse.is_null()) Send(std::move(session->resumeResponse));
    session->resumeResponse = Json();
    if (session->announceContinued) Send(Event("continued", {{"threadId", 1}, {"allThreadsContinued", true}}));
    session->announceContinued = false;
    return kDebugResume;
}

// Ended by the editor or by Q in the debug console: the debugger's loop
// ends the program as for Q at its prompt (status 130, as by Ctrl-C).
DebugResult Quit(std::unique_lock<std::mutex>& hold) {
    for (const Json& request : session->queue) RespondError(request, "Die Sitzung endet");
    session->queue.clear();
    hold.unlock();
    return kDebugQuit;
}

bool SessionTakesOwnStop() {
    if (!session->ownStopWanted.exchange(false)) return false;
    ApplyBreakpoints();
    return true;
}

void SessionShowStop(const StopReport& report) {
    // What the program wrote so far is on its screen when the editor shows the stop.
    HostFlushOutput();
    session->report = report;
    session->stopToReport = true;
}

DebugResult SessionNextCommand() {
    // Stopped anyway: the breakpoints go in at the resume.
    session->ownStopWanted = false;
    std::unique_lock<std::mutex> hold(session->lock);
    if (session->endWanted) return Quit(hold);
    bool wasRunning = session->phase == Phase::Running;
    session->phase = Phase::Stopped;

    if (!session->launchAnswered) {
        // The program's first stop, before its first instruction: the launch
        // is done and the editor may set its breakpoints.
        session->launchAnswered = true;
        Respond(session->launchRequest);
        Send(Event("initialized"));
    }
    bool stopped = session->stopToReport;
    session->stopToReport = false;
    if (!stopped && wasRunning) {
        // Back without a stop: the resume was given up (a Ctrl-C came
        // while the program was not running).
        session->report = StopReport{};
        session->report.interrupted = true;
        stopped = true;
    }
    if (stopped && session->steppingOut && session->report.atTemporary && cpuRegisters.PC == session->stepOutTarget &&
        cpuRegisters.SP <= session->stepOutStack && !session->report.interrupted &&
        session->report.frontEndBreakpoint < 0 && session->report.userBreakpoint < 0) {
        // The return address reached by a deeper call: on to the return.
        hold.unlock();
        RunDebugCommandLine(("G ," + Hex4(session->stepOutTarget)).c_str());
        hold.lock();
        return Resume(hold);
    }
    session->steppingOut = false;
    bool announce = stopped;
    if (stopped && session->entryStop) {
        session->entryStop = false;
        // The program goes on unless the editor wants to see its start.
        announce = false;
        while (!session->configured && !session->endWanted) {
            session->wake.wait(hold, [] { return !session->queue.empty() || session->endWanted; });
            if (session->endWanted) break;
            Json request = session->queue.front();
            session->queue.pop_front();
            hold.unlock();
            Outcome outcome = HandleOnMainLine(request);
            hold.lock();
            if (outcome == Outcome::Quit) return Quit(hold);
            if (outcome == Outcome::Resume) return Resume(hold);
        }
        if (session->endWanted) return Quit(hold);
        if (!session->plan.stopOnEntry || session->plan.noDebug) {
            return Resume(hold);
        }
        Json event = Event("stopped", {{"reason", "entry"}, {"threadId", 1}, {"allThreadsStopped", true}});
        Send(event);
    }
    if (announce) Send(Event("stopped", StoppedEvent()));

    for (;;) {
        session->wake.wait(hold, [] { return !session->queue.empty() || session->endWanted; });
        if (session->endWanted) return Quit(hold);
        Json request = session->queue.front();
        session->queue.pop_front();
        hold.unlock();
        Outcome outcome = HandleOnMainLine(request);
        hold.lock();
        if (outcome == Outcome::Quit) {
            session->endWanted = true;
            return Quit(hold);
        }
        if (outcome == Outcome::Resume) return Resume(hold);
    }
}

// The byte editor of E gets no input here: it ends at once.
uint16_t SessionReadLine(char* buffer, uint16_t capacity) {
    if (capacity >= 2) {
        buffer[0] = '.';
        buffer[1] = 0;
        return 1;
    }
    if (capacity == 1) buffer[0] = 0;
    return 0;
}

void SessionPrint(const char* text) {
    if (session->capturing) {
        session->captured += text;
        return;
    }
    Send(Event("output", {{"category", "console"}, {"output", Utf8FromSystem(text)}}));
}

void SessionPrintLine(const char* text) {
    if (session->capturing) {
        session->captured += text;
        session->captured += "\r\n";
        return;
    }
    Send(Event("output", {{"category", "console"}, {"output", Utf8FromSystem(text) + "\n"}}));
}

const DebuggerFrontEnd sessionFrontEnd = {SessionTakesOwnStop, SessionShowStop, SessionNextCommand,
                                          SessionReadLine,     SessionPrint,    SessionPrintLine};

// ------------------------------------------------------ the session's end ---

void AtExit(int status, void*) {
    session->exiting = true;
    if (!session->launchAnswered) {
        RespondError(session->launchRequest, "Das Programm lie\u00DF sich nicht starten (siehe Terminal)");
    } else {
        // The emulator's status for the program's command line: 0 when it
        // ran, its failure code (function 108), 130 when it was ended.
        Send(Event("exited", {{"exitCode", status}}));
        Send(Event("terminated"));
    }
    shutdown(session->fd, SHUT_RDWR);
    if (session->reader.joinable()) session->reader.join();
    close(session->fd);
}

// ---------------------------------------------------------- the launch ---

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    std::exit(255);
}

int ConnectTo(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        Fail(path);
    }
    std::strcpy(address.sun_path, path);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) Fail(path);
    return fd;
}

// Waits on 127.0.0.1:port for one editor.
int AcceptOn(const char* portText) {
    char* end = nullptr;
    long port = std::strtol(portText, &end, 10);
    if (end == portText || *end != 0 || port < 1 || port > 65535) {
        std::fprintf(stderr, "--dap-port: keine Portnummer: %s\n", portText);
        std::exit(255);
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) Fail("socket");
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0)
        Fail("127.0.0.1");
    std::printf("Warte auf den Debugger an 127.0.0.1:%ld ...\n", port);
    std::fflush(stdout);
    int fd;
    while ((fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (fd < 0) Fail("accept");
    close(listener);
    return fd;
}

// initialize and launch (anything else is refused until then). A launch
// with bad arguments is answered and another may follow.
void AwaitLaunch() {
    for (;;) {
        std::string body;
        Channel::Received received = session->channel->Receive(&body);
        if (received == Channel::Received::Broken) {
            Send(ErrorResponse(0, "", "Nachricht nicht lesbar (" + session->channel->error() + ")"));
            std::exit(255);
        }
        if (received != Channel::Received::Message) std::exit(255);
        Json request;
        if (!ReadRequest(body, &request)) continue;
        const std::string command = request["command"].get<std::string>();
        try {
            if (command == "initialize") {
                const Json& arguments = ArgumentsOf(request);
                session->linesStartAt1 = BoolArgument(arguments, "linesStartAt1", true);
                session->columnsStartAt1 = BoolArgument(arguments, "columnsStartAt1", true);
                session->clientTakesInvalidated = BoolArgument(arguments, "supportsInvalidatedEvent", false);
                session->clientTakesMemoryEvents = BoolArgument(arguments, "supportsMemoryEvent", false);
                Respond(request, Capabilities());
            } else if (command == "launch") {
                session->plan = PlanLaunch(ArgumentsOf(request));
                session->launchRequest = request;
                return;
            } else if (command == "disconnect" || command == "terminate") {
                Respond(request);
                std::exit(0);
            } else {
                RespondError(request, "Erst launch, dann " + command);
            }
        } catch (const ArgumentError& fault) {
            RespondError(request, fault.message);
        } catch (const Json::exception& fault) {
            RespondError(request, std::string("Falsche Argumente: ") + fault.what());
        }
    }
}

}  // namespace

void Send(Json message) { session->channel->Send(std::move(message)); }

void Respond(const Json& request, Json body) {
    Json response = Response(request, true);
    if (!body.empty()) response["body"] = std::move(body);
    Send(std::move(response));
}

void RespondError(const Json& request, const std::string& message) { Send(Response(request, false, message)); }

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string Hex2(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

bool ResolveAddress(const std::string& text, uint16_t* address) {
    std::string word = text;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    size_t start = word.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    word = word.substr(start);
    auto hex = [](const std::string& digits, uint16_t* value) {
        if (digits.empty() || digits.size() > 4) return false;
        unsigned result = 0;
        for (char c : digits) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            result = result * 16 + unsigned(digit);
        }
        *value = uint16_t(result);
        return true;
    };
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) return hex(word.substr(2), address);
    if (word[0] != '.' && hex(word, address)) return true;
    std::shared_ptr<const DebugInfo> info = CurrentDebugInfo();
    if (!info) return false;
    if (word[0] == '.') word = word.substr(1);
    size_t plus = word.find('+');
    const Symbol* symbol = info->symbols.Find(word.substr(0, plus));
    if (!symbol) return false;
    uint16_t offset = 0;
    if (plus != std::string::npos && !hex(word.substr(plus + 1), &offset)) return false;
    *address = uint16_t(symbol->address + offset);
    return true;
}

std::string RunCaptured(const std::string& line, DebugResult* result) {
    session->capturing = true;
    session->captured.clear();
    *result = RunDebugCommandLine(SystemFromUtf8(line).c_str());
    session->capturing = false;
    std::string text = Utf8FromSystem(session->captured);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void ApplyBreakpoints() {
    std::vector<uint16_t> addresses;
    {
        std::lock_guard<std::mutex> hold(session->lock);
        if (!session->plan.noDebug) {
            std::set<uint16_t> unique = AddressesInUse(nullptr);
            addresses.assign(unique.begin(), unique.end());
        }
    }
    SetFrontEndBreakpoints(addresses.data(), unsigned(addresses.size()));
}

}  // namespace dap

using namespace dap;

void StartDebugAdapter(int* argc, char*** argv) {
    if (*argc < 2) return;
    const char* option = (*argv)[1];
    if (std::strcmp(option, "--dap") == 0) {
        char self[PATH_MAX];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        self[length > 0 ? length : 0] = 0;
        RunRelay(length > 0 ? self : (*argv)[0]);
    }
    bool connect = std::strcmp(option, "--dap-connect") == 0;
    if (!connect && std::strcmp(option, "--dap-port") != 0) return;
    if (*argc < 3) {
        std::fprintf(stderr, "%s: es fehlt %s\n", option, connect ? "der Socket" : "die Portnummer");
        std::exit(255);
    }
    signal(SIGPIPE, SIG_IGN);
    session = new Session;
    session->fd = connect ? ConnectTo((*argv)[2]) : AcceptOn((*argv)[2]);
    // An editor that stops reading cannot hold the emulator for ever (also
    // not at its exit, where the last events go out).
    struct timeval patience = {10, 0};
    setsockopt(session->fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    session->channel = std::make_unique<Channel>(session->fd, session->fd);
    AwaitLaunch();

    // The launch's working folder and settings, DEBUG ON for the stop before
    // the first instruction (and Ctrl-C's stop, which pause makes as well).
    if (chdir(session->plan.workingFolder.c_str()) != 0) {
        RespondError(session->launchRequest, "Arbeitsordner nicht erreichbar: " + session->plan.workingFolder);
        std::exit(255);
    }
    for (const auto& [name, value] : session->plan.env) setenv(name.c_str(), value.c_str(), 1);
    setenv("DEBUG", "ON", 1);
    // The program's command line as the emulator's own (`marlin PROG
    // args`): it runs and the emulator ends with the program's status.
    static std::string commandLine = SystemFromUtf8(session->plan.commandLine);
    static char* arguments[] = {(*argv)[0], commandLine.data(), nullptr};
    *argc = 2;
    *argv = arguments;

    session->mainLine = pthread_self();
    SetDebuggerFrontEnd(&sessionFrontEnd);
    on_exit(AtExit, nullptr);
    session->reader = std::thread(ReaderLoop);
}
