// The setting CPM_CPU at marlin's start, and ZEXDOC and ZEXALL from the
// shared CP/M folder run on the exact core as a user would: every group
// must report OK. Each exerciser takes tens of seconds (CTest label "long");
// they are skipped when the folder is absent.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/emulator_fixture.h"

namespace {

using namespace std::chrono_literals;

void RunExerciser(const char* name) {
    std::string path = pty::SharedProgram(std::string(name) + ".COM");
    if (path.empty()) GTEST_SKIP() << "no " << name << ".COM in the shared CP/M folder";
    e2e::Emulator emulator;
    emulator.driveA.CopyIn(path, std::string(name) + ".COM");
    pty::Session& s = emulator.StartAtPrompt(e2e::WithEnv({{"CPM_CPU", "EXACT"}}));
    s.TypeLine(name);
    ASSERT_TRUE(s.WaitFor("Z80 instruction exerciser", 30s)) << s.Output();
    // Under load a group may take a minute; the whole run ends with the
    // exerciser's own closing line.
    ASSERT_TRUE(s.WaitFor("Tests complete", 900s)) << s.Output();
    const std::string& out = s.Output();
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // 67 groups, each ending in OK.
    size_t groups = 0;
    for (size_t at = out.find("..  OK"); at != std::string::npos; at = out.find("..  OK", at + 1)) ++groups;
    EXPECT_EQ(groups, 67u) << out;
    EXPECT_TRUE(s.WaitFor(e2e::kDefaultPrompt, 30s)) << s.Output();
}

// ZHALVES runs LD A,IXH and SLL: the exact core (the default) runs them, the
// design core stops at the first (the debugger's stop message names the
// instruction's place). A value CPM_CPU does not know is reported and the
// default used.
TEST(CpuSetting, ExactRunsUndocumentedInstructionsDesignStops) {
    struct Case {
        const char* value;
        bool exact;
        bool warned;
    };
    for (Case c : {Case{"EXACT", true, false}, Case{"", true, false}, Case{"DESIGN", false, false},
                   Case{"design", false, false}, Case{"FAST", true, true}}) {
        SCOPED_TRACE(c.value);
        e2e::Emulator emulator;
        emulator.AddProgram("ZHALVES.COM");
        pty::Session& s = emulator.StartAtPrompt(e2e::WithEnv({{"CPM_CPU", c.value}}));
        EXPECT_EQ(s.Output().find("CPM_CPU kennt nur EXACT und DESIGN; es gilt EXACT.") != std::string::npos,
                  c.warned)
            << s.Output();
        s.TypeLine("ZHALVES");
        if (c.exact) {
            EXPECT_TRUE(s.WaitFor("ASLL\r\n")) << s.Output();
            EXPECT_TRUE(s.WaitFor(e2e::kDefaultPrompt)) << s.Output();
        } else {
            EXPECT_TRUE(s.WaitFor("0104")) << s.Output();  // stopped at DD 7Ch
            EXPECT_EQ(s.Output().find("ASLL"), std::string::npos) << s.Output();
        }
    }
}

TEST(Z80Exercisers, ZexdocEveryGroupOkOnTheExactCore) { RunExerciser("ZEXDOC"); }
TEST(Z80Exercisers, ZexallEveryGroupOkOnTheExactCore) { RunExerciser("ZEXALL"); }

}  // namespace
