// The installed emulator: cmake --install into a temporary DESTDIR, then the
// installed marlin run from another folder at a pseudo-terminal, where it
// must find its libraries by itself.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/emulator_fixture.h"

namespace {

TEST(Install, InstalledProgramsRunFromAnyFolder) {
    pty::TempFolder destination;
    std::string command = std::string("DESTDIR='") + destination.Path() + "' '" CMAKE_COMMAND "' --install '" +
                          BUILD_DIR + "' --prefix /opt/marlin-test > '" + destination.Path() + "/install.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << destination.Read("install.log");
    std::string root = destination.Path() + "/opt/marlin-test";
    for (const char* file : {"lib/libtackle.so", "lib/libcpmhost.so", "share/man/man1/marlin.1", "share/man/man1/minnow.1", "share/man/de/man1/marlin.1",
                             "share/doc/marlin/README.md"}) {
        std::string path = root + "/" + file;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }

    for (const char* program : {"marlin", "minnow"}) {
        pty::TempFolder elsewhere;
        elsewhere.Write("hello.sub", "ECHO installiert\r\n");
        pty::Options options;
        options.program = root + "/bin/" + program;
        options.args = {"/C", "HELLO"};
        options.workingDirectory = elsewhere.Path();
        options.unsetEnv = {"LD_LIBRARY_PATH", "CPM_DRIVE_A", "CCP-PROMPT"};
        pty::Session s(options);
        EXPECT_TRUE(s.WaitFor("installiert\r\n")) << program << ": " << s.Output();
        EXPECT_EQ(s.WaitExit(), 1) << program << ": " << s.Output();
    }
}

}  // namespace
