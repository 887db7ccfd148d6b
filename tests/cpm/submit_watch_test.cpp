// The $$$.SUB watch: file calls through the dispatcher, then what the
// command loop is told after the program.
#include <string>

#include "cpm/submit_watch.h"
#include "tests/cpm/cpm_fixture.h"

using SubmitWatch = CpmMachine;

// Each letter one call on the FCB: M make, O open, W write, C close,
// D delete. A write through a closed FCB goes on in its file, as in CP/M,
// and leaves it unclosed; one whose file was deleted fails.
TEST_F(SubmitWatch, OnlyAFileClosedAfterItsLastWriteIsFinished) {
    constexpr uint16_t kFcb = 0x5C;
    struct Case {
        const char* name;
        const char* calls;
        bool unfinished;
        bool failed;
    } cases[] = {
        {"$$$     SUB", "MWWC", false, false},
        {"$$$     SUB", "MWW", true, false},
        {"$$$     SUB", "M", true, false},
        {"$$$     SUB", "MWCOW", true, false},
        {"$$$     SUB", "MWCOWC", false, false},
        {"$$$     SUB", "MWCW", true, false},
        {"$$$     SUB", "MWDW", false, true},  // the write finds no file
        {"$$$     SUB", "MWCD", false, false},
        {"$$$     sub", "MW", true, false},
        {"$$$     SUX", "MW", false, false},
        {"JOB     SUB", "MW", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.calls);
        uint32_t failed = 0;
        TakeUnfinishedSubmitFiles(&failed);
        PutFcb(kFcb, c.name);
        for (const char* call = c.calls; *call != '\0'; ++call) {
            switch (*call) {
            case 'M': ASSERT_EQ(Bdos(22, kFcb).A, 0x00); break;
            case 'O': ASSERT_EQ(Bdos(15, kFcb).A, 0x00); break;
            case 'W': Bdos(21, kFcb); break;
            case 'C': ASSERT_EQ(Bdos(16, kFcb).A, 0x00); break;
            case 'D': ASSERT_EQ(Bdos(19, kFcb).A, 0x00); break;
            }
        }
        EXPECT_EQ(TakeUnfinishedSubmitFiles(&failed), c.unfinished ? 1u : 0u) << "drive A: is bit 0";
        EXPECT_EQ(failed, c.failed ? 1u : 0u);
        EXPECT_EQ(TakeUnfinishedSubmitFiles(&failed), 0u) << "forgotten once told";
        Bdos(16, kFcb);
        Bdos(19, kFcb);
    }
}
