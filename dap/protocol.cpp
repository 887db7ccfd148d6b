/*
 * Implements the pieces the adapter shares: Channel frames outgoing JSON with a Content-Length
 * header and writes each frame whole under a lock, while Receive pulls bodies out of its
 * MessageReader and only polls and reads the input descriptor when no whole message is buffered.
 * The argument helpers read a request's arguments strictly and throw ArgumentError on a wrong
 * type, whereas the field helpers read untrusted messages leniently with fallbacks. Response,
 * ErrorResponse and Event build envelopes that Send numbers later. The text converters translate
 * between code page 850 and UTF-8 through host tables, and PlanLaunch turns launch arguments into
 * a working folder, emulator settings and a drive-letter command line.
 */
#include "dap/protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/host_internal.h"

// ------------------------------------------------------------ the channel ---

bool Channel::Write(const std::string& bytes) {
    // Loops until every byte is out, since send and write may take only part; done counts the
    // bytes written so far, so a 10-byte frame written as 6 and then 4 ends with done at 10.
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed socket return an error instead of raising
        // SIGPIPE.
        ssize_t put = send(out_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // A pipe is not a socket, so send fails with ENOTSOCK and the same bytes go through write
        // instead.
        if (put < 0 && errno == ENOTSOCK) put = write(out_, bytes.data() + done, bytes.size() - done);
        // An interrupted call wrote nothing and is simply retried.
        if (put < 0 && errno == EINTR) continue;
        // Zero or any other error means the other end is gone; the caller gets false, and part of
        // the frame may already have been written.
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

// Keeps whatever seq the message carries, for messages passed on from the other side. A dump of -1
// gives the compact one-line form, and error_handler_t::replace substitutes invalid UTF-8 instead
// of throwing.
bool Channel::SendAsIs(const Json& message) {
    std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The lock covers only the write, which keeps two threads' frames from interleaving on the
    // wire.
    std::lock_guard<std::mutex> hold(sendLock_);
    return Write(bytes);
}

// Numbering and writing share one lock, so seq values reach the wire in the order they were
// assigned; seq starts at 1 and rises by one per call, even when the write then fails.
bool Channel::Send(Json message) {
    std::string body;
    {
        std::lock_guard<std::mutex> hold(sendLock_);
        message["seq"] = nextSeq_++;
        body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return Write(bytes);
    }
}

// Hands out messages already buffered before touching the descriptor; each read feeds up to 64
// KiB, and the loop repeats until there is a whole message, a timeout, an end or a framing error.
Channel::Received Channel::Receive(std::string* body, int timeoutMs) {
    for (;;) {
        MessageReader::Status status = reader_.Next(body);
        if (status == MessageReader::Status::Message) return Received::Message;
        if (status == MessageReader::Status::Broken) return Received::Broken;
        // A timeoutMs of 0 makes poll return at once, which lets callers drain without blocking;
        // each pass starts the full timeout again, so partial data arriving bit by bit can stretch
        // the total wait past timeoutMs.
        struct pollfd wanted = {in_, POLLIN, 0};
        int ready = poll(&wanted, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Received::Timeout;
        // A poll failure other than EINTR is reported as a closed connection.
        if (ready < 0) return Received::Closed;
        char buffer[65536];
        ssize_t got = read(in_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 is end of file: the peer has closed its side.
        if (got <= 0) return Received::Closed;
        reader_.Feed(buffer, size_t(got));
    }
}

// ------------------------------------------------------------ the messages ---

namespace {

// Function-local statics, so the references handed back stay valid for as long as callers hold
// them.
const Json& Empty() {
    static const Json empty = Json::object();
    return empty;
}

// The shared null that ObjectArgument and ArrayArgument return for a missing argument; callers
// test is_null() on it.
const Json& Null() {
    static const Json null;
    return null;
}

// Builds a message naming the argument and the expected kind, then throws; noreturn lets callers
// end a branch with it.
[[noreturn]] void WrongType(const char* name, const char* wanted) {
    throw ArgumentError{std::string("Argument \u201E") + name + "\u201C muss " + wanted + " sein"};
}

}  // namespace

// A missing or null arguments entry counts as none, so every optional argument then reads as its
// fallback.
const Json& ArgumentsOf(const Json& request) {
    auto found = request.find("arguments");
    if (found == request.end() || found->is_null()) return Empty();
    if (!found->is_object()) WrongType("arguments", "ein Objekt");
    return *found;
}

// A null value counts as missing. With a null fallback the argument is required and its absence
// throws; with "" as fallback an absent argument yields the empty string.
std::string StringArgument(const Json& arguments, const char* name, const char* fallback) {
    auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) {
        if (fallback) return fallback;
        throw ArgumentError{std::string("Argument \u201E") + name + "\u201C fehlt"};
    }
    if (!found->is_string()) WrongType(name, "ein Text");
    return found->get<std::string>();
}

// Accepts signed and unsigned JSON integers but not floats, so 3.0 is a type error; an unsigned
// value above INT64_MAX, such as 2^63, is rejected rather than wrapped to a negative number.
int64_t IntegerArgument(const Json& arguments, const char* name, const int64_t* fallback) {
    auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) {
        if (fallback) return *fallback;
        throw ArgumentError{std::string("Argument \u201E") + name + "\u201C fehlt"};
    }
    if (!found->is_number_integer() && !found->is_number_unsigned()) WrongType(name, "eine ganze Zahl");
    if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) WrongType(name, "eine ganze Zahl");
    return found->get<int64_t>();
}

// There is no required form here: a missing or null flag always gives the fallback.
bool BoolArgument(const Json& arguments, const char* name, bool fallback) {
    auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) return fallback;
    if (!found->is_boolean()) WrongType(name, "true oder false");
    return found->get<bool>();
}

// Returns the shared null when missing, so callers must check is_null() before iterating.
const Json& ObjectArgument(const Json& arguments, const char* name) {
    auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) return Null();
    if (!found->is_object()) WrongType(name, "ein Objekt");
    return *found;
}

const Json& ArrayArgument(const Json& arguments, const char* name) {
    auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) return Null();
    if (!found->is_array()) WrongType(name, "eine Liste");
    return *found;
}

// Never throws: a non-object message, a missing field or a field of another type all give the
// fallback.
std::string TextField(const Json& message, const char* name) {
    if (!message.is_object()) return {};
    auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int64_t IntegerField(const Json& message, const char* name, int64_t fallback) {
    if (!message.is_object()) return fallback;
    auto found = message.find(name);
    return found != message.end() && found->is_number_integer() ? found->get<int64_t>() : fallback;
}

bool BoolField(const Json& message, const char* name, bool fallback) {
    if (!message.is_object()) return fallback;
    auto found = message.find(name);
    return found != message.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Checks in a fixed order and reports only the first fault: object, string type, integer seq, type
// equal to request, string command. A well-formed response therefore fails with the
// expected-a-request fault, which is why NextFromClient sets responses aside before calling this.
std::string RequestFault(const Json& message) {
    if (!message.is_object()) return "Die Nachricht ist kein JSON-Objekt";
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return "Die Nachricht hat keinen Typ";
    auto seq = message.find("seq");
    if (seq == message.end() || !(seq->is_number_integer() || seq->is_number_unsigned()))
        return "Die Nachricht hat keine Folgenummer";
    if (type->get<std::string>() != "request") return "Erwartet war eine Anfrage";
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return "Die Anfrage nennt keinen Befehl";
    return {};
}

// request_seq and command are copied through value(), which gives 0 and "" when they are missing;
// the message is added only on failure, and seq is left for Send to assign.
Json Response(const Json& request, bool success, const std::string& message) {
    Json response = {{"type", "response"},
                     {"request_seq", request.value("seq", Json(0))},
                     {"success", success},
                     {"command", request.value("command", Json(""))}};
    if (!success) response["message"] = message;
    return response;
}

// For messages that could not be read as requests: the caller supplies seq and command itself, 0
// and "" when unknown.
Json ErrorResponse(int64_t requestSeq, const std::string& command, const std::string& message) {
    return {{"type", "response"}, {"request_seq", requestSeq}, {"success", false}, {"command", command},
            {"message", message}};
}

// The default empty body leaves the body key out altogether.
Json Event(const char* name, Json body) {
    Json event = {{"type", "event"}, {"event", name}};
    if (!body.empty()) event["body"] = std::move(body);
    return event;
}

// The flags the client reads from the initialize answer to decide which requests and features to
// offer; the empty exceptionBreakpointFilters list offers no exception filters.
Json Capabilities() {
    return {
        {"supportsConfigurationDoneRequest", true},
        {"supportsFunctionBreakpoints", true},
        {"supportsInstructionBreakpoints", true},
        {"supportsConditionalBreakpoints", false},
        {"supportsHitConditionalBreakpoints", false},
        {"supportsLogPoints", false},
        {"supportsEvaluateForHovers", true},
        {"supportsSetVariable", true},
        {"supportsReadMemoryRequest", true},
        {"supportsWriteMemoryRequest", true},
        {"supportsDisassembleRequest", true},
        {"supportsSteppingGranularity", false},
        {"supportsTerminateRequest", true},
        {"supportTerminateDebuggee", false},
        {"supportsRestartRequest", false},
        {"supportsStepBack", false},
        {"supportsGotoTargetsRequest", false},
        {"supportsCompletionsRequest", false},
        {"supportsExceptionInfoRequest", false},
        {"supportsDataBreakpoints", false},
        {"supportsBreakpointLocationsRequest", false},
        {"supportsValueFormattingOptions", false},
        {"supportsCancelRequest", false},
        {"exceptionBreakpointFilters", Json::array()},
    };
}

// -------------------------------------------------------------- the text ---

std::string Utf8FromSystem(std::string_view text) {
    // Each input byte is one character: ASCII passes through, a byte from 0x80 up is looked up in
    // host::kCp850ToUnicode, and the code point is written as two or three UTF-8 bytes.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A CR directly before an LF is dropped, so "A\r\nB" becomes "A\nB"; a CR on its own is
        // kept.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        uint32_t code = c < 0x80 ? c : host::kCp850ToUnicode[c - 0x80];
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            // For code point 0xE9: 0xC0 | (0xE9 >> 6) gives 0xC3, and 0x80 | (0xE9 & 0x3F) gives
            // 0xA9.
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string SystemFromUtf8(std::string_view text) {
    std::string out;
    // Decodes one UTF-8 sequence per pass: the lead byte gives the length and its payload bits,
    // each continuation byte adds six more, and the code point is mapped back through
    // host::UnicodeToCp850.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code;
        size_t length;
        // A stray continuation byte, or any byte from 0xF8 up, becomes '?' and consumes just that
        // byte.
        if (c < 0x80) code = c, length = 1;
        else if ((c & 0xE0) == 0xC0) code = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0) code = c & 0x0F, length = 3;
        else if ((c & 0xF8) == 0xF0) code = c & 0x07, length = 4;
        else code = '?', length = 1;
        // Keeps the read inside text when a sequence is cut off at its end.
        if (i + length > text.size()) length = text.size() - i, code = '?';
        for (size_t k = 1; k < length; ++k) {
            unsigned char follow = static_cast<unsigned char>(text[i + k]);
            // A byte that is not a continuation ends the sequence early with '?' and is left to
            // start the next pass, so "\xC3A" gives "?A".
            if ((follow & 0xC0) != 0x80) {
                code = '?';
                length = k;
                break;
            }
            // For C3 A9: the lead gives 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
            code = (code << 6) | (follow & 0x3F);
        }
        i += length;
        if (code < 0x80) {
            out += char(code);
        } else {
            // A zero result is taken as no mapping and written as '?'.
            uint8_t mapped = host::UnicodeToCp850(code);
            out += mapped ? char(mapped) : '?';
        }
    }
    return out;
}

// ------------------------------------------------------------ the launch ---

namespace {

// False both when the path is missing and when it exists but is not a directory.
bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// realpath resolves symbolic links and . and .. segments; the empty string stands for a path that
// could not be resolved, for example one that does not exist.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Relative paths are joined to base without normalising, so "x/../y" stays as it is until
// Canonical resolves it.
std::string Absolute(const std::string& path, const std::string& base) {
    if (!path.empty() && path[0] == '/') return path;
    return base + "/" + path;
}

// The part of path below folder ("" for the folder itself), or false.
bool Below(const std::string& path, const std::string& folder, std::string* rest) {
    // The root contains every absolute path, and its rest drops only the leading slash: "/a/b"
    // gives "a/b".
    if (folder == "/") {
        *rest = path.substr(1);
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest->clear();
        return true;
    }
    // A plain prefix test would put "/data2/x" below "/data"; requiring a slash after the prefix
    // rules that out.
    if (path[folder.size()] != '/') return false;
    *rest = path.substr(folder.size() + 1);
    return true;
}

}  // namespace

// Resolves paths in a fixed order: cwd against the process's current folder, program against cwd,
// and drive folders against the resulting working folder, which defaults to the program's own
// folder.
LaunchPlan PlanLaunch(const Json& arguments) {
    LaunchPlan plan;
    char here[PATH_MAX];
    // If getcwd fails, relative paths are taken from the root.
    std::string base = getcwd(here, sizeof here) ? here : "/";
    std::string cwd = StringArgument(arguments, "cwd", "");
    if (!cwd.empty()) {
        cwd = Absolute(cwd, base);
        if (!IsFolder(cwd)) throw ArgumentError{"Arbeitsordner nicht gefunden: " + cwd};
    }
    std::string program = Absolute(StringArgument(arguments, "program"), cwd.empty() ? base : cwd);
    std::string programPath = Canonical(program);
    struct stat status;
    if (programPath.empty() || stat(programPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw ArgumentError{"Programm nicht gefunden: " + program};
    // With no cwd, the working folder is the program's folder: "/w/cpm/HELLO.COM" gives "/w/cpm",
    // and a program directly in the root gives "" and then "/".
    if (cwd.empty()) cwd = programPath.substr(0, programPath.find_last_of('/'));
    if (cwd.empty()) cwd = "/";
    plan.workingFolder = Canonical(cwd);

    // The drive folders: A: is the working folder unless named.
    std::map<char, std::string> folders;
    // A: maps to the working folder unless drives names A: itself, which then replaces this entry.
    folders['A'] = plan.workingFolder;
    const Json& drives = ObjectArgument(arguments, "drives");
    if (!drives.is_null()) {
        for (auto it = drives.begin(); it != drives.end(); ++it) {
            std::string letter = it.key();
            // Accepts "b" or "B:"; clearing bit 0x20 turns a lower-case letter upper case, and
            // anything else, such as "AB" or "B/", gives 0 and fails the range check.
            char drive = letter.size() == 1 || (letter.size() == 2 && letter[1] == ':') ? char(letter[0] & ~0x20) : 0;
            if (drive < 'A' || drive > 'P')
                throw ArgumentError{"Laufwerk \u201E" + letter + "\u201C gibt es nicht (A bis P)"};
            if (!it->is_string()) WrongType("drives", "eine Zuordnung von Laufwerken zu Ordnern");
            // Relative drive folders are resolved against the working folder, not the process's
            // current folder.
            std::string folder = Canonical(Absolute(it->get<std::string>(), plan.workingFolder));
            if (folder.empty() || !IsFolder(folder))
                throw ArgumentError{"Ordner f\u00FCr " + letter + ": nicht gefunden: " + it->get<std::string>()};
            folders[drive] = folder;
            // Each named drive also reaches the emulator as CPM_DRIVE_ followed by the letter; the
            // default A: entry does not.
            plan.env[std::string("CPM_DRIVE_") + drive] = folder;
        }
    }
    const Json& env = ObjectArgument(arguments, "env");
    if (!env.is_null()) {
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (!it->is_string()) WrongType("env", "eine Zuordnung von Namen zu Texten");
            // The env entries are written after the drive entries, so an env key such as
            // CPM_DRIVE_B replaces the drive folder's setting while the command line still uses
            // the drive folder.
            plan.env[it.key()] = it->get<std::string>();
        }
    }
    std::string cpu = StringArgument(arguments, "cpu", "");
    if (!cpu.empty()) {
        // Upper-cases ASCII letters only, so "exact" is accepted as EXACT.
        for (char& c : cpu) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (cpu != "DESIGN" && cpu != "EXACT") throw ArgumentError{"cpu muss DESIGN oder EXACT sein"};
        plan.env["CPM_CPU"] = cpu;
    }

    // The command word: the program's path on the drive whose folder holds
    // it most deeply.
    char bestDrive = 0;
    std::string bestRest;
    size_t bestDepth = 0;
    // Among the drives whose folder contains the program, the longest folder path wins; the map
    // runs from A to P and only a strictly longer folder replaces the choice, so a tie keeps the
    // earlier letter. With A: "/w" and B: "/w/sub", the program "/w/sub/X.COM" becomes "B:\X.COM".
    for (const auto& [drive, folder] : folders) {
        std::string rest;
        if (!Below(programPath, folder, &rest)) continue;
        if (bestDrive == 0 || folder.size() > bestDepth) {
            bestDrive = drive;
            bestRest = rest;
            bestDepth = folder.size();
        }
    }
    // Reached when no drive folder contains the program's resolved path.
    if (bestDrive == 0) throw ArgumentError{"Das Programm liegt in keinem Laufwerksordner: " + programPath};
    std::string command = std::string(1, bestDrive) + ":\\";
    for (char c : bestRest) command += c == '/' ? '\\' : c;
    plan.commandLine = command;
    // The name is the file name up to its first dot, upper-cased: "hello.com" gives "HELLO".
    std::string name = programPath.substr(programPath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    plan.programName = name;

    // args may be one string, appended after a space unless empty, or a list whose words are each
    // appended after a space, so an empty word in a list still adds a space.
    const Json& words = arguments.contains("args") ? arguments["args"] : Null();
    if (words.is_string()) {
        if (!words.get<std::string>().empty()) plan.commandLine += " " + words.get<std::string>();
    } else if (words.is_array()) {
        for (const Json& word : words) {
            if (!word.is_string()) WrongType("args", "eine Liste von Texten");
            plan.commandLine += " " + word.get<std::string>();
        }
    } else if (!words.is_null()) {
        WrongType("args", "ein Text oder eine Liste von Texten");
    }
    plan.stopOnEntry = BoolArgument(arguments, "stopOnEntry", false);
    plan.noDebug = BoolArgument(arguments, "noDebug", false);
    return plan;
}
