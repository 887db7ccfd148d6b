// The command prompt's line history: Up and Down in the line editor recall
// the lines typed earlier at the prompt (the template keys keep their
// meaning). Programs' line reads never see it.
#include <string>
#include <vector>

#include "ccp/ccp_internal.h"
#include "console/console.h"

namespace {

constexpr size_t kHistoryLines = 50;

std::vector<std::string> history;  // oldest first (a vector: nothing to build at start)
// The line being recalled; history.size() stands for the new line below
// the newest.
size_t recallAt = 0;

// Up (-1) goes back to older lines and stops at the oldest; Down (+1) goes
// forward and past the newest to an empty line.
const char* RecallCommandLine(int step) {
    if (step < 0) {
        if (recallAt == 0) return nullptr;
        --recallAt;
    } else {
        if (recallAt >= history.size()) return nullptr;
        ++recallAt;
        if (recallAt == history.size()) return "";
    }
    return history[recallAt].c_str();
}

}  // namespace

void RememberCommandLine(const char* line) {
    if (*SkipSet(line, CommandLeadSet) == '\0') return;
    if (!history.empty() && history.back() == line) return;
    history.emplace_back(line);
    if (history.size() > kHistoryLines) history.erase(history.begin());
}

PromptRecall::PromptRecall() {
    recallAt = history.size();
    KbdSetLineRecall(RecallCommandLine);
}

PromptRecall::~PromptRecall() { KbdSetLineRecall(nullptr); }
