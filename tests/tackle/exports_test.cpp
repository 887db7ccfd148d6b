// The library's dynamic symbol table: the six functions and nothing else of
// ours (the linker's own markers aside), and the host layer's functions
// taken from the program that loads it, never from a copy of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names nm lists for the library with the given options; a demangled
// function's name without its parameters.
std::set<std::string> Symbols(const std::string& options) {
    std::string command = "nm -D " + options + " '" + TACKLE_LIBRARY_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::set<std::string> names;
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        // "address type name" or, undefined, "type name".
        std::istringstream fields(line);
        std::string first, type, name;
        fields >> first;
        if (first.size() == 1) type = first;
        else fields >> type;
        std::getline(fields >> std::ws, name);
        names.insert(name.substr(0, name.find_first_of("(\n")));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(TackleExports, ExactlyTheSixFunctions) {
    std::set<std::string> defined = Symbols("--defined-only");
    for (const char* marker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) defined.erase(marker);
    std::set<std::string> expected = {"UTLPRTSTR", "UTLPRTLN", "UTLENVCLR",
                                      "UTLENVSET", "UTLPARSEPATH", "UTLEVALPATH"};
    EXPECT_EQ(defined, expected);
}

// A copy of the host layer inside the library would keep an environment and
// a screen of its own beside the program's.
TEST(TackleExports, HostLayerComesFromTheProgram) {
    std::set<std::string> undefined = Symbols("-C --undefined-only");
    for (const char* host : {"DosWrite", "DosScanEnv", "DosGetEnv", "DosQCurDir"}) {
        EXPECT_EQ(undefined.count(host), 1u) << host;
    }
}

}  // namespace
