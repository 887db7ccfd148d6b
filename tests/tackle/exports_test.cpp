// The library's dynamic symbol table: the six functions and nothing else of
// ours (the linker's own markers aside).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

TEST(TackleExports, ExactlyTheSixFunctions) {
    std::string command = std::string("nm -D --defined-only '") + TACKLE_LIBRARY_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) defined.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << command;

    for (const char* marker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) defined.erase(marker);
    std::set<std::string> expected = {"UTLPRTSTR", "UTLPRTLN", "UTLENVCLR",
                                      "UTLENVSET", "UTLPARSEPATH", "UTLEVALPATH"};
    EXPECT_EQ(defined, expected);
}
