/*
 * Splits a byte stream into messages, each a header block ended by a blank line (CRLF CRLF)
 * holding a Content-Length field, then that many body bytes. Feed appends what arrives; Next is
 * called repeatedly and returns NeedMore, one Message, or Broken. Any fault ends the reader for
 * good: later input is dropped.
 */
#include "dap/message_reader.h"

#include <cstring>

namespace {

// Case-blind compare that folds only ASCII A-Z; lengths must match.
bool SameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        char d = b[i];
        if (d >= 'A' && d <= 'Z') d = char(d - 'A' + 'a');
        if (c != d) return false;
    }
    return true;
}

}  // namespace

void MessageReader::Feed(const char* bytes, size_t count) {
    if (broken_) return;
    buffer_.append(bytes, count);
}

MessageReader::Status MessageReader::Break(const char* reason) {
    broken_ = true;
    error_ = reason;
    buffer_.clear();
    return Status::Broken;
}

MessageReader::Status MessageReader::Next(std::string* body) {
    if (broken_) return Status::Broken;
    if (!inBody_) {
        size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without the blank line yet, a buffer past kMaxHeader can never hold a valid header,
            // so the reader breaks instead of growing without bound.
            if (buffer_.size() > kMaxHeader) return Break("Kopf zu lang");
            return Status::NeedMore;
        }
        if (end > kMaxHeader) return Break("Kopf zu lang");
        bool haveLength = false;
        size_t length = 0;
        for (size_t at = 0; at < end;) {
            size_t stop = buffer_.find("\r\n", at);
            if (stop == std::string::npos || stop > end) stop = end;
            std::string line = buffer_.substr(at, stop - at);
            at = stop + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) return Break("Kopfzeile ohne Doppelpunkt");
            // A later Content-Length line replaces an earlier one, since length restarts at 0.
            if (!SameWord(line.substr(0, colon), "Content-Length")) continue;  // other fields are allowed
            size_t digit = colon + 1;
            while (digit < line.size() && line[digit] == ' ') ++digit;
            if (digit == line.size()) return Break("Content-Length ohne Wert");
            length = 0;
            for (; digit < line.size(); ++digit) {
                char c = line[digit];
                if (c == ' ' || c == '\t') break;
                if (c < '0' || c > '9') return Break("Content-Length ist keine Zahl");
                length = length * 10 + size_t(c - '0');
                // Checking after each digit keeps length from overflowing. "Content-Length: 12 "
                // gives 12; "12x" breaks.
                if (length > kMaxBody) return Break("Nachricht zu lang");
            }
            for (; digit < line.size(); ++digit)
                if (line[digit] != ' ' && line[digit] != '\t') return Break("Content-Length ist keine Zahl");
            haveLength = true;
        }
        if (!haveLength) return Break("keine Content-Length");
        // inBody_ keeps the length across calls, so a body arriving in pieces is not parsed again.
        buffer_.erase(0, end + 4);
        bodyLength_ = length;
        inBody_ = true;
    }
    if (buffer_.size() < bodyLength_) return Status::NeedMore;
    body->assign(buffer_, 0, bodyLength_);
    // Bytes past this body stay buffered; the next call may return another message without a Feed.
    buffer_.erase(0, bodyLength_);
    inBody_ = false;
    return Status::Message;
}
