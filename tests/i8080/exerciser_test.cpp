// The 8080 exercisers from the shared CP/M folder, run on the core alone with
// a minimal BDOS (console output only) and a warm boot that ends the run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "harness.h"

using namespace i8080test;

namespace {

TEST(I8080Exercisers, PreliminaryTestPasses) {
    if (!LoadComProgram(SHARED_CPM_DIR "/8080PRE.COM")) GTEST_SKIP() << "no 8080PRE.COM in " SHARED_CPM_DIR;
    std::string output = RunComProgram();
    EXPECT_NE(output.find("8080 Preliminary tests complete"), std::string::npos) << output;
}

// The exerciser's own expected CRCs are those of the chip. This system
// differs on purpose in four rules, and each group's CRC shows which:
// - bits 5, 3 and 1 of F go through POP PSW and PUSH PSW as loaded (the chip
//   always pushes 0, 0, 1): every group but lxi and mvi;
// - AC of SUB, SBC and CP is the borrow out of bit 3, and AND sets AC to 1:
//   the two aluop groups;
// - DEC sets AC when the low digit was 0: the inr/dcr groups;
// - DAA sets AC whenever it corrects the low digit: the daa group.
// With the chip's rules for these four the core passes every group, so the
// CRCs below are the chip's behaviour plus exactly those differences; any
// other change to an instruction changes one of them.
TEST(I8080Exercisers, InstructionExerciserGivesTheCrcsOfTheseFlagRules) {
    if (!LoadComProgram(SHARED_CPM_DIR "/8080EX1.COM")) GTEST_SKIP() << "no 8080EX1.COM in " SHARED_CPM_DIR;
    const std::map<std::string, std::string> want = {
        {"dad <b,d,h,sp>", "33b6a681"},
        {"aluop nn", "dd09ad2a"},
        {"aluop <b,c,d,e,h,l,m,a>", "3d2b0901"},
        {"<daa,cma,stc,cmc>", "a334b8a1"},
        {"<inr,dcr> a", "ae546d09"},
        {"<inr,dcr> b", "b34d917a"},
        {"<inx,dcx> b", "eb7d1a2b"},
        {"<inr,dcr> c", "e614591c"},
        {"<inr,dcr> d", "2515d5a5"},
        {"<inx,dcx> d", "63a1b8e7"},
        {"<inr,dcr> e", "ff8a31a9"},
        {"<inr,dcr> h", "22121713"},
        {"<inx,dcx> h", "83c4be26"},
        {"<inr,dcr> l", "fcb5f851"},
        {"<inr,dcr> m", "910b48ba"},
        {"<inx,dcx> sp", "c99fb24d"},
        {"lhld nnnn", "6d1eeb35"},
        {"shld nnnn", "2c5b71d8"},
        {"lxi <b,d,h,sp>,nnnn", "OK"},
        {"ldax <b,d>", "06cfc034"},
        {"mvi <b,c,d,e,h,l,m,a>,nn", "OK"},
        {"mov <bcdehla>,<bcdehla>", "dfe39de0"},
        {"sta nnnn / lda nnnn", "c01a7219"},
        {"<rlc,rrc,ral,rar>", "4bae6af9"},
        {"stax <b,d>", "b726a433"},
    };
    std::string output = RunComProgram();
    std::map<std::string, std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line, '\r');) {
        std::erase(line, '\n');
        size_t dots = line.find("...");
        if (dots == std::string::npos) continue;
        size_t crc = line.find("found:");
        found[line.substr(0, dots)] = crc == std::string::npos ? line.substr(line.rfind(' ') + 1) : line.substr(crc + 6, 8);
    }
    EXPECT_EQ(found, want) << output;
    EXPECT_NE(output.find("Tests complete"), std::string::npos) << output;
}

}  // namespace
