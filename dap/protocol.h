// What both sides of the debug adapter share: the connection that writes
// whole messages, requests and their arguments checked for their types,
// responses and events, the capabilities, the launch arguments, and text
// between the system's code page 850 and the protocol's UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dap/message_reader.h"

using Json = nlohmann::json;

// One end of a connection (a pipe pair or a socket). Send is safe from
// several threads; a message goes out whole.
class Channel {
public:
    Channel(int inFd, int outFd) : in_(inFd), out_(outFd) {}
    // Sets the message's seq and writes it; false once the connection is
    // gone (never a SIGPIPE).
    bool Send(Json message);
    // Writes a message that has its seq already.
    bool SendAsIs(const Json& message);

    enum class Received { Message, Timeout, Closed, Broken };
    // The next message's body; Timeout after timeoutMs without one (-1:
    // wait for ever), Closed at the other side's end, Broken when the
    // framing is lost (error() says how).
    Received Receive(std::string* body, int timeoutMs = -1);
    const std::string& error() const { return reader_.error(); }
    int inFd() const { return in_; }
    int outFd() const { return out_; }

private:
    bool Write(const std::string& bytes);

    int in_, out_;
    std::mutex sendLock_;
    int64_t nextSeq_ = 1;
    MessageReader reader_;
};

// A request's arguments that do not have the right type.
struct ArgumentError {
    std::string message;  // German, UTF-8
};

// The request's "arguments" (an empty object when there are none); throws
// ArgumentError when they are not an object.
const Json& ArgumentsOf(const Json& request);
// Typed arguments: a missing optional one gives the fallback, a wrong type
// throws ArgumentError naming the argument.
std::string StringArgument(const Json& arguments, const char* name, const char* fallback = nullptr);
int64_t IntegerArgument(const Json& arguments, const char* name, const int64_t* fallback = nullptr);
bool BoolArgument(const Json& arguments, const char* name, bool fallback);
const Json& ObjectArgument(const Json& arguments, const char* name);  // null when missing
const Json& ArrayArgument(const Json& arguments, const char* name);   // null when missing

// A field of a message read without trusting it: the fallback when it is
// missing or of another type.
std::string TextField(const Json& message, const char* name);
int64_t IntegerField(const Json& message, const char* name, int64_t fallback);
bool BoolField(const Json& message, const char* name, bool fallback);

// Checks the envelope of an incoming message: an object with type
// "request", an integer seq and a string command. Returns an empty string
// or what is wrong.
std::string RequestFault(const Json& message);
Json Response(const Json& request, bool success, const std::string& message = {});
Json ErrorResponse(int64_t requestSeq, const std::string& command, const std::string& message);
Json Event(const char* name, Json body = Json::object());

// The adapter's capabilities, as initialize answers them.
Json Capabilities();

// Code page 850 to UTF-8 (CR LF becomes LF), and back (characters the code
// page lacks become '?').
std::string Utf8FromSystem(std::string_view text);
std::string SystemFromUtf8(std::string_view text);

// ----------------------------------------------------------------- launch ---

// A launch request's arguments, checked and worked out.
struct LaunchPlan {
    std::string workingFolder;                 // absolute
    std::map<std::string, std::string> env;    // settings for the emulator
    std::string commandLine;                   // "A:\SUB\HELLO.COM ARG1 ARG2" (UTF-8)
    std::string programName;                   // "HELLO"
    bool stopOnEntry = false;
    bool noDebug = false;
};

// Reads program, args, cwd, drives, stopOnEntry, cpu, env and noDebug.
// Throws ArgumentError (German) for a wrong type, a program that is not
// there, or one outside every drive folder.
LaunchPlan PlanLaunch(const Json& arguments);
