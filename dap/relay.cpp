// The adapter the editor starts (--dap): it answers initialize, and at
// launch asks the editor to run the emulator in a terminal of its own
// (runInTerminal) with --dap-connect and a local socket; once the emulator
// has connected it hands over the initialize and launch requests and then
// passes messages both ways. The terminal keeps the program's keys and
// screen, the protocol stays on the adapter's pipes.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "dap/protocol.h"

namespace dap {

namespace {

// How long the editor's terminal may take to start the emulator.
constexpr int kConnectTimeoutMs = 30000;

// The editor's connection on the adapter's standard input and output, created once in RunRelay and
// used by every function below.
Channel* client = nullptr;

// Attaches the body only when it is not empty, so failures pass {} and carry just the message.
void Answer(const Json& request, bool success, Json body = Json::object(), const std::string& message = {}) {
    Json response = Response(request, success, message);
    if (!body.empty()) response["body"] = std::move(body);
    client->Send(std::move(response));
}

// A private folder with the socket in it; removed once connected.
struct Rendezvous {
    std::string folder, path;
    int listener = -1;

    // mkdtemp makes a folder only this user can enter, under XDG_RUNTIME_DIR or /tmp when that is
    // unset or empty; on any failure this returns false and the caller runs Close to remove what
    // was made.
    bool Open() {
        const char* base = getenv("XDG_RUNTIME_DIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/marlin-dap-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) return false;
        folder = name.data();
        path = folder + "/socket";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // sun_path needs room for the terminating zero, hence >= rather than >.
        if (listener < 0 || path.size() >= sizeof address.sun_path) return false;
        std::strcpy(address.sun_path, path.c_str());
        return bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
               listen(listener, 1) == 0;
    }
    // Clears each member after use, so a second call does nothing; the socket is unlinked first
    // because rmdir removes only an empty folder.
    void Close() {
        if (listener >= 0) close(listener);
        listener = -1;
        if (!path.empty()) unlink(path.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
        path.clear();
        folder.clear();
    }
};

// Whether the process at the other end runs as this user.
bool SameUser(int fd) {
    // SO_PEERCRED gives the credentials of the connecting process; Launch closes a connection from
    // another user instead of using it.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

// Reads a message from the client and checks its envelope; false when the
// client is gone or its stream is broken (the adapter then ends).
enum class Incoming { Request, Other, Nothing, Gone };
// Request means a valid request; Other covers what was answered with a fault or set aside here;
// Nothing is a timeout; Gone means the stream ended or broke, and a broken stream is reported to
// the client with seq 0 first.
Incoming NextFromClient(Json* message, int timeoutMs) {
    std::string body;
    Channel::Received received = client->Receive(&body, timeoutMs);
    if (received == Channel::Received::Timeout) return Incoming::Nothing;
    if (received == Channel::Received::Broken) {
        client->Send(ErrorResponse(0, "", "Nachricht nicht lesbar (" + client->error() + "), Sitzung beendet"));
        return Incoming::Gone;
    }
    if (received == Channel::Received::Closed) return Incoming::Gone;
    *message = Json::parse(body, nullptr, false);
    if (message->is_discarded()) {
        client->Send(ErrorResponse(0, "", "Die Nachricht ist kein g\u00FCltiges JSON"));
        return Incoming::Other;
    }
    // Responses from the client, such as the one to runInTerminal, are not requests and are set
    // aside without a fault.
    if (TextField(*message, "type") == "response") return Incoming::Other;
    std::string fault = RequestFault(*message);
    if (!fault.empty()) {
        // The fault answer echoes the message's seq when it has one, so the client can match it,
        // else 0.
        client->Send(ErrorResponse(IntegerField(*message, "seq", 0), "", fault));
        return Incoming::Other;
    }
    return Incoming::Request;
}

// Replays initialize and launch to the emulator, then the requests that arrived during the wait,
// in order. Requests then go to the emulator as they are, while the emulator's messages reach the
// editor through Send and so are renumbered in the adapter's own seq sequence. The process exits
// when either side ends.
[[noreturn]] void Relay(int emulatorFd, const Json& initialize, const Json& launch, std::deque<Json> waiting) {
    Channel emulator(emulatorFd, emulatorFd);
    // The emulator answers initialize again; the editor has its answer.
    int64_t initializeSeq = IntegerField(initialize, "seq", -1);
    emulator.SendAsIs(initialize);
    emulator.SendAsIs(launch);
    for (const Json& message : waiting) emulator.SendAsIs(message);
    bool terminatedSeen = false;
    for (;;) {
        struct pollfd ends[2] = {{client->inFd(), POLLIN, 0}, {emulatorFd, POLLIN, 0}};
        // Waits without a timeout on both ends; any error other than EINTR ends the relay.
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ends[0].revents) {
            bool gone = false;
            for (;;) {
                Json message;
                // Timeout 0 drains every message at once, including ones the channel's reader
                // already holds, which poll would not report again.
                Incoming incoming = NextFromClient(&message, 0);
                if (incoming == Incoming::Gone) gone = true;
                if (incoming == Incoming::Gone || incoming == Incoming::Nothing) break;
                // A failed write to the emulator ends the session like a departed editor.
                if (incoming == Incoming::Request && !emulator.SendAsIs(message)) gone = true;
            }
            // The editor is gone: so is the session (the emulator ends its
            // program when the socket closes).
            if (gone) break;
        }
        if (ends[1].revents) {
            bool gone = false;
            for (;;) {
                std::string body;
                // Drained the same way, since one read can bring several emulator messages.
                Channel::Received received = emulator.Receive(&body, 0);
                if (received == Channel::Received::Timeout) break;
                if (received != Channel::Received::Message) {
                    gone = true;
                    break;
                }
                Json message = Json::parse(body, nullptr, false);
                // Unreadable or non-object messages from the emulator are dropped.
                if (message.is_discarded() || !message.is_object()) continue;
                // Matching on request_seq drops only the answer to the replayed initialize and
                // passes any other initialize response on.
                if (TextField(message, "type") == "response" && TextField(message, "command") == "initialize" &&
                    IntegerField(message, "request_seq", -2) == initializeSeq)
                    continue;
                // Remembered so that an ending connection sends the editor a terminated event only
                // when none has gone through yet.
                if (TextField(message, "event") == "terminated") terminatedSeen = true;
                client->Send(std::move(message));
            }
            if (gone) {
                if (!terminatedSeen) client->Send(Event("terminated"));
                break;
            }
        }
    }
    shutdown(emulatorFd, SHUT_RDWR);
    close(emulatorFd);
    // Ends the whole process with status 0; RunRelay never regains control.
    std::exit(0);
}

// launch: the emulator in the editor's terminal, connected back to us.
// Returns when the launch failed (answered); never when it worked.
void Launch(const char* selfPath, const Json& initialize, const Json& launch, bool canRunInTerminal) {
    // The checks run in an order that decides which failure the editor sees: bad arguments, then a
    // client without runInTerminal, then socket trouble; each failure answers the launch and
    // returns to RunRelay's loop.
    LaunchPlan plan;
    try {
        plan = PlanLaunch(ArgumentsOf(launch));
    } catch (const ArgumentError& fault) {
        Answer(launch, false, {}, fault.message);
        return;
    }
    if (!canRunInTerminal) {
        Answer(launch, false, {},
               "Dieser Client startet keine Programme im Terminal (runInTerminal). Starte den Emulator selbst "
               "mit --dap-port PORT in einem Terminal und verbinde den Client mit 127.0.0.1:PORT.");
        return;
    }
    Rendezvous rendezvous;
    if (!rendezvous.Open()) {
        Answer(launch, false, {}, std::string("Kein lokaler Socket: ") + std::strerror(errno));
        rendezvous.Close();
        return;
    }
    // The terminal runs this same executable with --dap-connect and the socket path in the planned
    // working folder, titled with the executable's file name and the program name, such as "tool
    // HELLO"; Send adds the seq.
    Json request = {{"type", "request"},
                    {"command", "runInTerminal"},
                    {"arguments",
                     {{"kind", "integrated"},
                      {"title", std::string(selfPath).substr(std::string(selfPath).find_last_of('/') + 1) + " " +
                                    plan.programName},
                      {"cwd", plan.workingFolder},
                      {"args", Json::array({selfPath, "--dap-connect", rendezvous.path})}}}};
    client->Send(request);

    // The editor's answer, and the emulator's call; requests meanwhile wait.
    std::deque<Json> waiting;
    int emulatorFd = -1;
    // The limit counts from sending runInTerminal; the 250 ms poll lets the deadline check run
    // even when nothing arrives.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    while (emulatorFd < 0) {
        struct pollfd ends[2] = {{client->inFd(), POLLIN, 0}, {rendezvous.listener, POLLIN, 0}};
        int ready = poll(ends, 2, 250);
        // On a poll error the loop ends with emulatorFd still -1, and the process exits with
        // status 1 below.
        if (ready < 0 && errno != EINTR) break;
        if (ends[1].revents & POLLIN) {
            int fd = accept4(rendezvous.listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A connection from another user is closed and the wait goes on until the deadline.
            if (fd >= 0 && SameUser(fd)) emulatorFd = fd;
            else if (fd >= 0) close(fd);
        }
        while (ends[0].revents) {
            std::string body;
            Channel::Received received = client->Receive(&body, 0);
            // The editor going away during the wait ends the adapter at once, after removing the
            // socket folder.
            if (received == Channel::Received::Closed || received == Channel::Received::Broken) {
                rendezvous.Close();
                std::exit(0);
            }
            if (received == Channel::Received::Timeout) break;
            {
                Json message = Json::parse(body, nullptr, false);
                // A failed runInTerminal fails the launch; a successful answer only says the
                // terminal started, so the wait for the emulator goes on.
                if (TextField(message, "type") == "response" && TextField(message, "command") == "runInTerminal") {
                    if (!BoolField(message, "success", false)) {
                        Answer(launch, false, {},
                               "Das Terminal lie\u00DF sich nicht \u00F6ffnen: " + TextField(message, "message"));
                        rendezvous.Close();
                        return;
                    }
                } else if (TextField(message, "type") == "request" && message.contains("seq")) {
                    std::string command = TextField(message, "command");
                    if (command == "disconnect" || command == "terminate") {
                        Answer(message, true);
                        rendezvous.Close();
                        std::exit(0);
                    }
                    waiting.push_back(message);
                }
            }
        }
        if (emulatorFd < 0 && std::chrono::steady_clock::now() >= deadline) {
            Answer(launch, false, {}, "Der Emulator hat sich aus dem Terminal nicht gemeldet");
            rendezvous.Close();
            return;
        }
    }
    // Closing the listener also means no second connection can arrive.
    rendezvous.Close();
    if (emulatorFd < 0) std::exit(1);
    Relay(emulatorFd, initialize, launch, std::move(waiting));
}

}  // namespace

// Serves the editor until launch hands over: initialize is stored for replay and answered with
// Capabilities, launch needs an earlier initialize, and any other command is refused. A failed
// launch returns here so the editor can try again; a successful one never returns.
[[noreturn]] void RunRelay(const char* selfPath) {
    // Ignored for the whole process, so writing to a closed pipe gives an error instead of ending
    // the adapter.
    signal(SIGPIPE, SIG_IGN);
    client = new Channel(STDIN_FILENO, STDOUT_FILENO);
    Json initialize;
    bool canRunInTerminal = false;
    for (;;) {
        Json message;
        Incoming incoming = NextFromClient(&message, -1);
        if (incoming == Incoming::Gone) std::exit(0);
        if (incoming != Incoming::Request) continue;
        // RequestFault has already checked that command is a string, so get cannot throw here.
        const std::string command = message["command"].get<std::string>();
        try {
            if (command == "initialize") {
                initialize = message;
                // Without this flag set by the editor, Launch refuses and names the --dap-port
                // alternative.
                canRunInTerminal = BoolArgument(ArgumentsOf(message), "supportsRunInTerminalRequest", false);
                Answer(message, true, Capabilities());
            } else if (command == "launch") {
                if (initialize.is_null()) {
                    Answer(message, false, {}, "Erst initialize, dann launch");
                    continue;
                }
                Launch(selfPath, initialize, message, canRunInTerminal);
            } else if (command == "disconnect" || command == "terminate") {
                Answer(message, true);
                std::exit(0);
            } else {
                Answer(message, false, {}, "Erst launch, dann " + command);
            }
        } catch (const ArgumentError& fault) {
            Answer(message, false, {}, fault.message);
        } catch (const Json::exception& fault) {
            Answer(message, false, {}, std::string("Falsche Argumente: ") + fault.what());
        }
    }
}

}  // namespace dap
