// The debug adapter on pipes (--dap) and the emulator waiting on a local
// port (--dap-port, at a pseudo-terminal): malformed messages get an error
// or end the session cleanly, never a crash or a hang; the emulator's
// terminal is restored however the session ends; the program's own stops.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "dap/message_reader.h"
#include "dap/protocol.h"
#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

// Puts the header in front of the body; the length counts the body's bytes, so for "{}" this gives
// "Content-Length: 2\r\n\r\n{}", and a body with umlauts counts each of their UTF-8 bytes.
std::string Frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One side of a connection to the adapter: raw bytes out, framed JSON in.
class Peer {
public:
    // The peer reads from in and writes to out; for a socket both are the same descriptor.
    Peer(int in, int out) : in_(in), out_(out) {}
    // A short or failed write is recorded as a test failure and returns from this helper only; the
    // calling test goes on.
    void Write(const std::string& bytes) { ASSERT_EQ(write(out_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void Request(int seq, const std::string& command, const Json& arguments = Json()) {
        Json request = {{"seq", seq}, {"type", "request"}, {"command", command}};
        // Without arguments the request has no "arguments" key at all, which is how the cases with
        // null arguments reach the adapter.
        if (!arguments.is_null()) request["arguments"] = arguments;
        Write(Frame(request.dump()));
    }
    // The next message, or a discarded value when none comes in time or the
    // other side has closed.
    Json Next(std::chrono::milliseconds timeout = 10s) {
        // The deadline is fixed once, so however many partial reads arrive, one call waits at most
        // the timeout.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::string body;
            // The reader is asked before any poll, because an earlier Feed may have buffered more
            // than one whole message.
            if (reader_.Next(&body) == MessageReader::Status::Message) return Json::parse(body);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd wanted = {in_, POLLIN, 0};
            // A passed deadline, a poll error or a poll timeout all end the wait with a discarded
            // value.
            if (left.count() <= 0 || poll(&wanted, 1, int(left.count())) <= 0) return Json::value_t::discarded;
            char buffer[4096];
            ssize_t got = read(in_, buffer, sizeof buffer);
            // A read of zero bytes means the other side has closed; an error ends the wait too.
            if (got <= 0) return Json::value_t::discarded;
            reader_.Feed(buffer, size_t(got));
        }
    }
    // The next response (events on the way are kept in events).
    Json Response(std::chrono::milliseconds timeout = 10s) {
        for (;;) {
            Json message = Next(timeout);
            // Every message that is not a response is kept in arrival order; each Next gets the
            // full timeout again, so a steady stream of events can stretch the total wait.
            if (message.is_discarded() || message.value("type", "") == "response") return message;
            events.push_back(message);
        }
    }
    // Kept events are searched first and the first match is removed; otherwise more messages are
    // read, and any that do not match, responses too, are kept for later.
    Json Event(const std::string& name) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].value("event", "") == name) {
                Json event = events[i];
                events.erase(events.begin() + long(i));
                return event;
            }
        for (;;) {
            Json message = Next();
            if (message.is_discarded() || message.value("event", "") == name) return message;
            events.push_back(message);
        }
    }
    // Shared by Response and Event, so an event that came in before the response asked for is
    // still found later.
    std::vector<Json> events;

private:
    int in_, out_;
    MessageReader reader_;
};

// Expects an error response naming what the text says.
void ExpectError(const Json& response, const std::string& part, int requestSeq) {
    // The part is searched as a substring of the message; a missing message counts as empty, so it
    // matches only an empty part.
    ASSERT_FALSE(response.is_discarded()) << "no response";
    EXPECT_FALSE(response["success"].get<bool>()) << response;
    EXPECT_EQ(response["request_seq"], requestSeq) << response;
    EXPECT_NE(response.value("message", "").find(part), std::string::npos) << response;
}

// The adapter (--dap) on two pipes.
struct Adapter {
    // Set to -1 once Exit has reaped the process, so the destructor neither waits nor kills again.
    pid_t pid = -1;
    int toAdapter = -1, fromAdapter = -1;

    explicit Adapter(const char* emulator) {
        int in[2], out[2];
        // Both pipes are close-on-exec; dup2 gives descriptors 0 and 1 without that flag, so the
        // adapter keeps only its standard input and output.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(emulator, emulator, "--dap", nullptr);
            // Reached only when exec fails, and 127 is what Exit then reports.
            _exit(127);
        }
        // The parent closes the child's ends, so closing toAdapter gives the adapter end of input
        // and the adapter's exit gives end of file on fromAdapter.
        close(in[0]);
        close(out[1]);
        toAdapter = in[1];
        fromAdapter = out[0];
    }
    ~Adapter() {
        close(toAdapter);
        close(fromAdapter);
        // WNOHANG returning 0 means the adapter still runs; it is then killed and reaped. An
        // adapter that already ended is reaped by the first waitpid.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit status, or -1 when the adapter still runs after the timeout.
    int Exit(std::chrono::milliseconds timeout = 5s) {
        // Polls every 20 ms, so the default 5 s allows up to 250 polls; a signal death reports 128
        // plus the signal, e.g. 137 for SIGKILL.
        for (auto waited = 0ms; waited < timeout; waited += 20ms) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
};

}  // namespace

// Requests before any initialize; where no sequence number can be read, the error answers request
// 0.
TEST(DebugAdapter, AnswersMalformedRequestsAndEndsOnABrokenStream) {
    Adapter adapter(MARLIN_PATH);
    Peer client(adapter.fromAdapter, adapter.toAdapter);
    struct Case {
        std::string bytes;
        int requestSeq;
        const char* answer;
    };
    const Case cases[] = {
        {Frame("{\"seq\":1,\"type\":\"req"), 0, "kein g\u00FCltiges JSON"},
        {Frame("[1,2,3]"), 0, "kein JSON-Objekt"},
        {Frame("{\"seq\":\"one\",\"type\":\"request\",\"command\":\"launch\"}"), 0, "keine Folgenummer"},
        {Frame("{\"seq\":2,\"type\":\"request\",\"command\":5}"), 2, "nennt keinen Befehl"},
        {Frame("{\"seq\":3,\"type\":\"request\",\"command\":\"fly\"}"), 3, "Erst launch, dann fly"},
        {Frame("{\"seq\":4,\"type\":\"request\",\"command\":\"initialize\",\"arguments\":[1]}"), 4, "muss ein Objekt sein"},
    };
    // Each malformed frame gets its own error and the adapter keeps reading, so the next case
    // reaches it.
    for (const Case& c : cases) {
        client.Write(c.bytes);
        ExpectError(client.Response(), c.answer, c.requestSeq);
    }
    // supportsRunInTerminalRequest must be a boolean; a text is refused.
    client.Request(5, "initialize", {{"adapterID", "cpm"}, {"supportsRunInTerminalRequest", "yes"}});
    ExpectError(client.Response(), "true oder false", 5);
    // After a refused initialize a correct one still succeeds.
    client.Request(6, "initialize", {{"adapterID", "cpm"}});
    Json capabilities = client.Response();
    ASSERT_TRUE(capabilities["success"].get<bool>()) << capabilities;
    EXPECT_TRUE(capabilities["body"]["supportsDisassembleRequest"].get<bool>());

    // elsewhere is a folder that is no drive folder, for the cwd case.
    pty::TempFolder folder, elsewhere;
    folder.CopyIn(pty::TestProgram("DKEY.COM"), "DKEY.COM");
    const std::pair<Json, const char*> launches[] = {
        {{{"program", 5}}, "\u201Eprogram\u201C muss ein Text sein"},
        {{{"program", folder / "NOSUCH.COM"}}, "Programm nicht gefunden"},
        {{{"program", folder / "DKEY.COM"}, {"args", {1, 2}}}, "eine Liste von Texten"},
        {{{"program", folder / "DKEY.COM"}, {"drives", {{"Q", "/"}}}}, "A bis P"},
        {{{"program", folder / "DKEY.COM"}, {"cpu", "Z8000"}}, "DESIGN oder EXACT"},
        {{{"program", folder / "DKEY.COM"}, {"cwd", elsewhere.Path()}}, "in keinem Laufwerksordner"},
        {{{"program", folder / "DKEY.COM"}}, "--dap-port"},  // no runInTerminal offered
    };
    // Sequence numbers go on from 7, after the initialize requests.
    int seq = 7;
    for (const auto& [arguments, answer] : launches) {
        client.Request(seq, "launch", arguments);
        ExpectError(client.Response(), answer, seq);
        ++seq;
    }

    // A length beyond any message: an error, and the adapter ends.
    client.Write("Content-Length: 99999999999\r\n\r\n{}");
    // The oversized length is answered with request 0 and the adapter then exits with status 0.
    ExpectError(client.Response(), "Nachricht zu lang", 0);
    EXPECT_EQ(adapter.Exit(), 0);
}

// None of these headers yields a usable length: a missing field, a length with a trailing letter,
// a line without a colon.
TEST(DebugAdapter, EndsWhenTheHeaderHasNoLength) {
    for (const char* header : {"Content-Type: json\r\n\r\n{}", "Content-Length: 2x\r\n\r\n{}",
                               "no colon here\r\n\r\n"}) {
        Adapter adapter(MINNOW_PATH);
        Peer client(adapter.fromAdapter, adapter.toAdapter);
        client.Write(header);
        ExpectError(client.Response(), "Sitzung beendet", 0);
        EXPECT_EQ(adapter.Exit(), 0) << header;
    }
    // The editor simply goes away.
    Adapter adapter(MARLIN_PATH);
    // Closing the only write end is end of input for the adapter; -1 keeps the destructor from
    // closing it again.
    close(adapter.toAdapter);
    adapter.toAdapter = -1;
    EXPECT_EQ(adapter.Exit(), 0);
}

namespace {

// A free port on 127.0.0.1 (the emulator binds it a moment later).
int FreePort() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back; after
    // close another process could take it before the emulator does.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Tries up to 200 times, 20 ms apart, about 4 s in all, while the emulator starts listening.
int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0) return fd;
        std::this_thread::sleep_for(20ms);
    }
    close(fd);
    return -1;
}

// Canonical input and echo are read through the master side, the modes the emulator must hand back
// to the shell.
bool TerminalRestored(int masterFd) {
    struct termios settings;
    return tcgetattr(masterFd, &settings) == 0 && (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
}

// The emulator at a pseudo-terminal, waiting on a port, with DKEY.COM, and
// a client connected and launched (stopped at the program's start).
class PortSession : public ::testing::Test {
protected:
    pty::TempFolder folder;
    // Recreated on each Launch; resetting it ends the emulator's session before a new one.
    std::unique_ptr<pty::Session> terminal;
    // The one socket that client both reads and writes; TearDown closes it when a test has not.
    int fd = -1;
    std::unique_ptr<Peer> client;

    // The order is initialize, launch, configurationDone, then the entry stop; Event also looks in
    // kept events, since the stopped event can come before the last response.
    void Launch(const char* emulator, const std::string& program = "DKEY.COM") {
        folder.CopyIn(pty::TestProgram(program), program);
        int port = FreePort();
        pty::Options options;
        options.program = emulator;
        options.args = {"--dap-port", std::to_string(port)};
        options.workingDirectory = folder.Path();
        terminal = std::make_unique<pty::Session>(options);
        // Waiting for the prompt means the port is bound before Connect tries it.
        ASSERT_TRUE(terminal->WaitFor("Warte auf den Debugger")) << terminal->Output();
        fd = Connect(port);
        ASSERT_GE(fd, 0);
        client = std::make_unique<Peer>(fd, fd);
        client->Request(1, "initialize", {{"adapterID", "cpm"}, {"linesStartAt1", true}});
        ASSERT_TRUE(client->Response()["success"].get<bool>());
        client->Request(2, "launch", {{"program", program}, {"cwd", folder.Path()}, {"stopOnEntry", true}});
        ASSERT_TRUE(client->Response()["success"].get<bool>());
        client->Request(3, "configurationDone");
        ASSERT_TRUE(client->Response()["success"].get<bool>());
        ASSERT_EQ(client->Event("stopped")["body"]["reason"], "entry");
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

TEST_F(PortSession, StoppedProgramAnswersBadRequestsThenEndsOnABrokenFrame) {
    Launch(MARLIN_PATH);
    struct Case {
        const char* command;
        Json arguments;
        const char* answer;
    };
    const Case cases[] = {
        {"fly", nullptr, "Unbekannter Befehl: fly"},
        {"readMemory", {{"memoryReference", "0x0100"}, {"count", "many"}}, "eine ganze Zahl"},
        {"readMemory", {{"memoryReference", "NOWHERE"}, {"count", 1}}, "Keine Adresse"},
        {"evaluate", {{"expression", 5}}, "ein Text"},
        {"evaluate", {{"expression", std::string(300, 'D')}}, "255 Zeichen"},
        {"disassemble", {{"memoryReference", "0x0100"}, {"instructionCount", 1 << 30}}, "zu gro\u00DF"},
        {"setVariable", {{"variablesReference", 1}, {"name", "XY"}, {"value", "1"}}, "Kein Register"},
        {"setBreakpoints", {{"source", {{"path", 7}}}}, "ein Text"},
        {"writeMemory", {{"memoryReference", "0xFFFE"}, {"data", "AAAAAA=="}}, "FFFF"},
        {"launch", {{"program", "DKEY.COM"}}, "l\u00E4uft schon"},
    };
    // Sequence numbers start at 10, clear of Launch's requests 1 to 3.
    int seq = 10;
    for (const Case& c : cases) {
        client->Request(seq, c.command, c.arguments);
        ExpectError(client->Response(), c.answer, seq);
        ++seq;
    }
    // Memory's end: what lies beyond FFFFh is unreadable.
    client->Request(seq, "readMemory", {{"memoryReference", "0xFFFE"}, {"count", 4}});
    Json memory = client->Response();
    EXPECT_EQ(memory["body"]["unreadableBytes"], 2) << memory;

    // A length with a trailing letter ends the session while the program stands stopped.
    client->Write("Content-Length: 12x\r\n\r\n{}");
    ExpectError(client->Response(), "Sitzung beendet", 0);
    EXPECT_EQ(client->Event("terminated").value("event", ""), "terminated");
    EXPECT_EQ(terminal->WaitExit(), 130);  // ended as by Ctrl-C
    EXPECT_TRUE(TerminalRestored(terminal->MasterFd()));
}

// The editor goes away, or terminates, while the program waits for a key:
// the wait ends, the program ends, the terminal is the shell's again.
TEST_F(PortSession, ProgramWaitingForAKeyEndsWithTheSession) {
    // One fresh session per way of ending; Launch copies the program into the same folder again.
    for (bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "terminate" : "the editor gone");
        Launch(terminate ? MINNOW_PATH : MARLIN_PATH);
        client->Request(20, "continue", {{"threadId", 1}});
        ASSERT_TRUE(client->Response()["success"].get<bool>());
        ASSERT_TRUE(terminal->WaitFor("KEY?")) << terminal->Output();
        // Gives the program time to be inside its console wait, so the session ends during that
        // wait and not before it.
        std::this_thread::sleep_for(100ms);
        if (terminate) {
            client->Request(21, "terminate");
            ASSERT_TRUE(client->Response()["success"].get<bool>());
            EXPECT_EQ(client->Event("exited")["body"]["exitCode"], 130);
        } else {
            // Closing the socket is the editor going away without a terminate request.
            close(fd);
            fd = -1;
        }
        EXPECT_EQ(terminal->WaitExit(), 130) << terminal->Output();
        EXPECT_TRUE(TerminalRestored(terminal->MasterFd()));
        // No key reached the program, so it never printed GOT.
        EXPECT_EQ(terminal->Output().find("GOT"), std::string::npos);
        // Closed and reset here so the next round's Launch starts with no socket and no terminal.
        if (fd >= 0) close(fd);
        fd = -1;
        terminal.reset();
    }
}

// HALT, OUT and IN of the program stop it with their name; O in the debug
// console skips each, and the program ends.
TEST_F(PortSession, ProgramsOwnStopsAreNamed) {
    for (const char* emulator : {MARLIN_PATH, MINNOW_PATH}) {
        SCOPED_TRACE(emulator);
        Launch(emulator, "DPORTS.COM");
        int seq = 30;
        // Each continue runs to the next of the three stops, HALT, then OUT, then IN; the evaluate
        // of "O" in the debug console skips the instruction it stopped at.
        for (const char* stop : {"HALT", "OUT", "IN"}) {
            client->Request(seq++, "continue", {{"threadId", 1}});
            ASSERT_TRUE(client->Response()["success"].get<bool>());
            Json stopped = client->Event("stopped");
            EXPECT_EQ(stopped["body"]["reason"], "exception") << stopped;
            EXPECT_EQ(stopped["body"]["description"], stop) << stopped;
            client->Request(seq++, "evaluate", {{"expression", "O"}, {"context", "repl"}});
            ASSERT_TRUE(client->Response()["success"].get<bool>());
        }
        // With all three skipped, the last continue runs the program to its end with status 0.
        client->Request(seq++, "continue", {{"threadId", 1}});
        ASSERT_TRUE(client->Response()["success"].get<bool>());
        EXPECT_EQ(client->Event("exited")["body"]["exitCode"], 0);
        EXPECT_EQ(terminal->WaitExit(), 0);
        // Socket, terminal and client are cleared so the second emulator gets a session and
        // message reader of its own.
        close(fd);
        fd = -1;
        terminal.reset();
        client.reset();
    }
}

// The program's return code (function 108) is the exited event's status.
TEST_F(PortSession, ExitedCarriesTheProgramsReturnCode) {
    // DFAIL.COM returns code 5 through function 108, and the emulator's own exit status is the
    // same 5.
    Launch(MINNOW_PATH, "DFAIL.COM");
    client->Request(40, "continue", {{"threadId", 1}});
    ASSERT_TRUE(client->Response()["success"].get<bool>());
    EXPECT_EQ(client->Event("exited")["body"]["exitCode"], 5);
    EXPECT_EQ(terminal->WaitExit(), 5);
}
