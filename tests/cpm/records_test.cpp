// Records moved through two FCBs of one file in a random order of runs and
// jumps, checked call by call against a model of the file: a read returns
// what the file holds (a run's read-ahead never differs from it), and the
// host file equals the model after every step.
#include <cstring>
#include <random>
#include <string>

#include "cpm/cpm.h"
#include "tests/cpm/cpm_fixture.h"

namespace {

constexpr uint16_t kFcbs[2] = {0x5C, 0x3000};
constexpr uint16_t kBuffer = 0x80;

// The file as the program should find it, and each FCB's sequential record.
struct Model {
    std::string file;
    uint32_t position[2] = {0, 0};

    // The BDOS result of a read of a record, and its bytes.
    uint8_t Read(uint32_t record, std::string* bytes) const {
        if (record * 128 >= file.size()) return 1;
        *bytes = file.substr(record * 128, 128);
        bytes->resize(128, '\x1A');
        return 0;
    }
    // Past the end a write leaves zeros before it (40) or a hole, which
    // reads as zeros (34, 21).
    void Write(uint32_t record, const std::string& bytes) {
        if (file.size() < (record + 1) * 128) file.resize((record + 1) * 128, '\0');
        file.replace(record * 128, 128, bytes);
    }
};

}  // namespace

using Records = CpmMachine;

TEST_F(Records, ReadsAndWritesAgreeWithTheFileAtEveryCall) {
    std::mt19937 random(2024);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    auto noise = [&] {
        std::string bytes(128, '\0');
        for (char& b : bytes) b = char(random());
        return bytes;
    };
    Model model;
    for (int i = 0; i < 300 * 128 + 50; ++i) model.file += char(random());  // a short last record
    folder.Write("MODEL.DAT", model.file);
    for (uint16_t fcb : kFcbs) {
        PutFcb(fcb, "MODEL   DAT");
        ASSERT_EQ(Bdos(15, fcb).A, 0);
    }

    std::string trail;  // the calls so far, for a failure's message
    // One call through FCB k; false when it did not do as the model says.
    auto call = [&](unsigned k, uint8_t function, uint32_t randomRecord = 0) {
        uint16_t fcb = kFcbs[k];
        trail += " " + std::to_string(function) + (k ? "b" : "a");
        std::string bytes = noise(), expected;
        uint8_t result = 0;
        if (function == 33 || function == 34 || function == 40) {
            trail += "@" + std::to_string(randomRecord);
            memoryImage[fcb + kFcbRandomRecord] = uint8_t(randomRecord);
            memoryImage[fcb + kFcbRandomRecord + 1] = uint8_t(randomRecord >> 8);
            memoryImage[fcb + kFcbRandomRecord + 2] = 0;
            model.position[k] = randomRecord;
        }
        uint32_t record = model.position[k];
        if (function == 20 || function == 33) {
            result = model.Read(record, &expected);
            if (function == 20 && result == 0) ++model.position[k];
        } else if (function == 21 || function == 34 || function == 40) {
            std::memcpy(memoryImage + kBuffer, bytes.data(), 128);
            model.Write(record, bytes);
            if (function == 21) ++model.position[k];
        }
        EXPECT_EQ(Bdos(function, fcb).A, result) << trail;
        if (!expected.empty()) {
            EXPECT_TRUE(std::memcmp(memoryImage + kBuffer, expected.data(), 128) == 0) << "record " << record << trail;
        }
        return !testing::Test::HasFailure();
    };

    // The short last record read ahead, then the file grown past it with a
    // hole (34) and at its end (40, zeros beyond what a read-ahead holds):
    // the old end is no end any more.
    struct Call {
        unsigned k;
        uint8_t function;
        uint32_t record = 0;
    } calls[] = {{0, 33, 290}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20},
                 {0, 20}, {0, 20}, {0, 20}, {1, 34, 302}, {0, 33, 300}, {0, 20}, {0, 20}, {0, 20},
                 {1, 40, 305}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {0, 20}, {1, 40, 600},
                 {0, 20}, {0, 20}, {0, 33, 590}, {0, 20}};
    for (const Call& c : calls) ASSERT_TRUE(call(c.k, c.function, c.record)) << trail;

    for (int step = 0; step < 400; ++step) {
        unsigned k = below(2);
        uint32_t records = uint32_t(model.file.size() + 127) / 128;
        uint32_t somewhere = below(records + 20), near = model.position[k] + below(12);
        bool ok = true;
        switch (below(8)) {
        case 0:  // a run of sequential reads, long enough for the largest read-ahead
        case 1:
            for (uint32_t n = below(320) + 1; n > 0 && ok; --n) ok = call(k, 20);
            break;
        case 2:  // a run with writes into it through the other FCB, just ahead and just behind
            for (uint32_t n = below(40) + 1; n > 0 && ok; --n) {
                ok = call(k, 20);
                uint32_t at = model.position[k] + below(6);
                ok = ok && call(1 - k, below(2) ? 34 : 40, at >= 3 ? at - 3 : at);
            }
            break;
        case 3:  // a run of sequential writes, extending the file at its end
            for (uint32_t n = below(60) + 1; n > 0 && ok; --n) ok = call(k, 21);
            break;
        case 4: ok = call(k, 33, below(2) ? somewhere : near); break;
        case 5: ok = call(k, 34, below(2) ? somewhere : near); break;
        case 6: ok = call(k, 40, below(4) ? near : records + below(40)); break;
        case 7:  // both FCBs find the file by name again; the read-ahead goes with it
            trail += " 16";
            ok = Bdos(16, kFcbs[k]).A == 0 && openFiles == nullptr;
            break;
        }
        ASSERT_TRUE(ok) << trail;
        ASSERT_TRUE(folder.Read("MODEL.DAT") == model.file) << trail;
    }
}
