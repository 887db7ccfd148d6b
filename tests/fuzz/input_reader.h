// Takes values from a fuzz input, front to back. When the input is used up
// every value reads as 0 (and strings as empty), so each input is a whole
// program of steps however it is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class InputReader {
public:
    InputReader(const uint8_t* bytes, size_t size) : at_(bytes), end_(bytes + size) {}

    size_t Remaining() const { return size_t(end_ - at_); }
    uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
    uint16_t Word() {
        uint16_t low = Byte();
        return uint16_t(low | Byte() << 8);
    }
    bool Bool() { return Byte() & 1; }
    // A value in [low, high].
    unsigned InRange(unsigned low, unsigned high) {
        unsigned span = high - low + 1;
        unsigned value = span > 256 ? Word() : Byte();
        return low + value % span;
    }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) {
        return values[InRange(0, N - 1)];
    }
    std::string Bytes(size_t count) {
        if (count > Remaining()) count = Remaining();
        std::string text(reinterpret_cast<const char*>(at_), count);
        at_ += count;
        return text;
    }
    // A length byte (up to maxLength), then that many bytes.
    std::string Text(size_t maxLength) { return Bytes(InRange(0, unsigned(maxLength))); }
    // The bytes up to the next zero byte (or the end), the zero taken.
    std::string Line() {
        std::string text;
        while (at_ < end_ && *at_ != 0) text += char(*at_++);
        if (at_ < end_) ++at_;
        return text;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace fuzz
