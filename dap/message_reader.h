// The framing of the Debug Adapter Protocol: each message is a header of
// "Name: value" lines ended by an empty line (CR LF throughout), of which
// Content-Length gives the number of bytes of the JSON body that follows.
//
//   MessageReader reader;
//   reader.Feed(bytes, count);
//   std::string body;
//   while (reader.Next(&body) == MessageReader::Status::Message) ...
//
// Bytes arrive in any pieces. A header that cannot be read (no or a bad
// Content-Length, a header too long, a body over the limit) breaks the
// stream for good: nothing after it can be trusted to start a message.
#pragma once

#include <cstddef>
#include <string>

class MessageReader {
public:
    enum class Status { Message, NeedMore, Broken };

    static constexpr size_t kMaxHeader = 4096;
    static constexpr size_t kMaxBody = 4 << 20;

    void Feed(const char* bytes, size_t count);
    // The next whole message's body, NeedMore until one is there, or
    // Broken (with the reason in error()) from the first bad header on.
    Status Next(std::string* body);
    const std::string& error() const { return error_; }

private:
    Status Break(const char* reason);

    std::string buffer_;
    size_t bodyLength_ = 0;
    bool inBody_ = false;
    bool broken_ = false;
    std::string error_;
};
