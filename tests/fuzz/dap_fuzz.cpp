// Fuzz target: the debug adapter's message reader and the checks every
// incoming message passes (JSON, the request's envelope, typed arguments).
//
// An input is a piece size, then the bytes of a stream as a client might
// send them. The stream is read once whole and once in pieces: both must
// give the same messages and the same end (a reader that breaks stays
// broken); no body is longer than the limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dap/message_reader.h"
#include "dap/protocol.h"
#include "tests/fuzz/input_reader.h"

namespace {

struct Reading {
    std::vector<std::string> messages;
    MessageReader::Status end;
};

void Collect(MessageReader& reader, Reading* reading) {
    std::string body;
    while ((reading->end = reader.Next(&body)) == MessageReader::Status::Message) reading->messages.push_back(body);
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// What the adapter does with a body: parse it, check the envelope, read
// arguments of every type by the names requests use.
void Examine(const std::string& body) {
    Check(body.size() <= MessageReader::kMaxBody);
    Json message = Json::parse(body, nullptr, false);
    Utf8FromSystem(body);
    SystemFromUtf8(body);
    if (message.is_discarded()) return;
    TextField(message, "command");
    IntegerField(message, "seq", 0);
    BoolField(message, "success", false);
    if (!RequestFault(message).empty()) return;
    Response(message, false, "x").dump(-1, ' ', false, Json::error_handler_t::replace);
    try {
        const Json& arguments = ArgumentsOf(message);
        for (const char* name : {"program", "expression", "memoryReference", "name", "value", "cwd", "context"}) {
            try {
                StringArgument(arguments, name, "");
            } catch (const ArgumentError&) {
            }
        }
        for (const char* name : {"count", "offset", "line", "variablesReference", "instructionCount", "threadId"}) {
            try {
                const int64_t none = 0;
                IntegerArgument(arguments, name, &none);
            } catch (const ArgumentError&) {
            }
        }
        for (const char* name : {"stopOnEntry", "allowPartial", "noDebug"}) {
            try {
                BoolArgument(arguments, name, false);
            } catch (const ArgumentError&) {
            }
        }
        for (const char* name : {"source", "drives", "env"}) {
            try {
                ObjectArgument(arguments, name);
            } catch (const ArgumentError&) {
            }
        }
        for (const char* name : {"breakpoints", "lines", "args"}) {
            try {
                const Json& list = ArrayArgument(arguments, name);
                if (list.is_array())
                    for (const Json& item : list)
                        if (item.is_object()) {
                            const int64_t none = 0;
                            IntegerArgument(item, "line", &none);
                        }
            } catch (const ArgumentError&) {
            }
        }
    } catch (const ArgumentError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::InputReader input(bytes, size);
    size_t piece = input.InRange(1, 64);
    std::string stream = input.Bytes(input.Remaining());

    MessageReader whole;
    whole.Feed(stream.data(), stream.size());
    Reading once;
    Collect(whole, &once);

    MessageReader pieces;
    Reading inPieces;
    inPieces.end = MessageReader::Status::NeedMore;
    for (size_t at = 0; at < stream.size() && inPieces.end != MessageReader::Status::Broken; at += piece) {
        pieces.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        Collect(pieces, &inPieces);
    }
    if (stream.empty()) Collect(pieces, &inPieces);

    Check(once.messages == inPieces.messages);
    Check(once.end == inPieces.end);
    std::string body;
    if (once.end == MessageReader::Status::Broken) Check(whole.Next(&body) == MessageReader::Status::Broken);
    for (const std::string& message : once.messages) Examine(message);
    return 0;
}
