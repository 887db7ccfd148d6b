// The installed emulator: cmake --install into a temporary DESTDIR, and the
// Debian package unpacked; then the installed marlin run from another folder
// at a pseudo-terminal, where it must find its libraries by itself (in their
// private folder).
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/emulator_fixture.h"

namespace {

// Runs the installed program from another folder: a batch job there runs.
void RunsFromAnyFolder(const std::string& program) {
    pty::TempFolder elsewhere;
    elsewhere.Write("hello.sub", "ECHO installiert\r\n");
    pty::Options options;
    options.program = program;
    options.args = {"/C", "HELLO"};
    options.workingDirectory = elsewhere.Path();
    options.unsetEnv = {"LD_LIBRARY_PATH", "CPM_DRIVE_A", "CCP-PROMPT"};
    pty::Session s(options);
    EXPECT_TRUE(s.WaitFor("installiert\r\n")) << program << ": " << s.Output();
    EXPECT_EQ(s.WaitExit(), 1) << program << ": " << s.Output();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Install, InstalledProgramsRunFromAnyFolder) {
    pty::TempFolder destination;
    std::string command = std::string("DESTDIR='") + destination.Path() + "' '" CMAKE_COMMAND "' --install '" +
                          BUILD_DIR + "' --prefix /opt/marlin-test > '" + destination.Path() + "/install.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << destination.Read("install.log");
    std::string root = destination.Path() + "/opt/marlin-test";
    for (std::string file : {LIBRARY_DIR "/libtackle.so", LIBRARY_DIR "/libcpmhost.so", "share/man/man1/marlin.1",
                             "share/man/man1/minnow.1", "share/man/de/man1/marlin.1", "share/doc/marlin/README.md",
                             "share/doc/marlin/copyright"}) {
        std::string path = root + "/" + file;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    for (const char* program : {"marlin", "minnow"}) RunsFromAnyFolder(root + "/bin/" + program);
}

// ./dev package's Debian package: the programs' libraries in their private
// folder only, the MIT licence as the machine-readable copyright file, the
// project as maintainer; unpacked, marlin runs.
TEST(Install, DebianPackageCarriesTheLicenceAndPrivateLibraries) {
    if (std::system("command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null") != 0)
        GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps (dpkg-dev) missing";
    pty::TempFolder work;
    std::string command = "'" CPACK_COMMAND "' -G DEB --config '" BUILD_DIR "/CPackConfig.cmake' -B '" + work.Path() +
                          "' > '" + work.Path() + "/cpack.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << work.Read("cpack.log");
    std::string package;
    DIR* dir = opendir(work.Path().c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) package = work / name;
    }
    closedir(dir);
    ASSERT_FALSE(package.empty()) << work.Read("cpack.log");

    command = "dpkg-deb -f '" + package + "' Maintainer > '" + work.Path() + "/maintainer' && dpkg-deb -c '" + package +
              "' > '" + work.Path() + "/contents' && dpkg-deb -x '" + package + "' '" + work.Path() + "/root'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(work.Read("maintainer"), "The marlin developers\n");
    std::string contents = work.Read("contents");
    for (const char* library : {"libtackle.so", "libcpmhost.so"}) {
        EXPECT_TRUE(Has(contents, "./usr/" LIBRARY_DIR "/" + std::string(library))) << contents;
        EXPECT_FALSE(Has(contents, "./usr/lib/" + std::string(library))) << contents;
    }
    std::string copyright = work.Read("root/usr/share/doc/marlin/copyright");
    for (const char* part : {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
                             "Files: *\nCopyright: 2026 The marlin developers\nLicense: Expat\n",
                             " Permission is hereby granted, free of charge,", "\n .\n THE SOFTWARE IS PROVIDED \"AS IS\""})
        EXPECT_TRUE(Has(copyright, part)) << part << "\n" << copyright;
    RunsFromAnyFolder(work / "root/usr/bin/marlin");
}

}  // namespace
