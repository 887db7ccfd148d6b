// The installed emulator: cmake --install into a temporary DESTDIR, and the
// Debian package unpacked; then the installed marlin run from another folder
// at a pseudo-terminal, where it must find its library by itself (in its
// private folder). The library search paths of the programs and of
// libtackle.so, installed and in the build tree, name only their own
// folders: an empty or relative entry searches the current folder, a drive,
// for libraries.
#include <dirent.h>
#include <elf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"

namespace {

// The strings of the dynamic section entries with the given tags of a
// 64-bit ELF file, in order. Fails the test when the file is no such ELF.
std::vector<std::string> DynamicStrings(const std::string& path, std::initializer_list<int64_t> tags) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> strings;
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) {
        ADD_FAILURE() << path << ": not an ELF file";
        return strings;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << ": not a 64-bit ELF file";
        return strings;
    }
    auto section = [&](unsigned index) {
        Elf64_Shdr s;
        std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        Elf64_Shdr text = section(dynamic.sh_link);
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + dynamic.sh_offset + at, sizeof entry);
            for (int64_t tag : tags) {
                if (entry.d_tag == tag) strings.push_back(bytes.data() + text.sh_offset + entry.d_un.d_val);
            }
        }
    }
    return strings;
}

// The entries of DT_RUNPATH and DT_RPATH, each as written (empty ones kept).
std::vector<std::string> SearchPathEntries(const std::string& path) {
    std::vector<std::string> entries;
    for (const std::string& list : DynamicStrings(path, {DT_RUNPATH, DT_RPATH})) {
        size_t start = 0;
        for (size_t colon; (colon = list.find(':', start)) != std::string::npos; start = colon + 1)
            entries.push_back(list.substr(start, colon - start));
        entries.push_back(list.substr(start));
    }
    return entries;
}

// Every entry starts at the file's own folder ($ORIGIN); at least one entry
// where the file needs libtackle.so.
void ExpectOnlyOwnFolders(const std::string& path, bool needsTackle) {
    std::vector<std::string> entries = SearchPathEntries(path);
    if (needsTackle) {
        EXPECT_FALSE(entries.empty()) << path;
    }
    for (const std::string& entry : entries) {
        EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << path << ": search path entry \"" << entry << "\"";
    }
}

TEST(Install, BuildTreeProgramsSearchOnlyTheirOwnFolder) {
    ExpectOnlyOwnFolders(MARLIN_PATH, true);
    ExpectOnlyOwnFolders(MINNOW_PATH, true);
    ExpectOnlyOwnFolders(std::string(BUILD_DIR) + "/libtackle.so", false);
}

#ifdef STATIC_RUNTIME
// A start loads libtackle.so and the C library, nothing else: the C++
// runtime, the host layer and the terminal database are inside the
// programs, libdsk comes only with an image drive.
TEST(Install, ProgramsNeedOnlyTackleAndTheCLibrary) {
    for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
        for (const std::string& library : DynamicStrings(program, {DT_NEEDED})) {
            EXPECT_TRUE(library == "libtackle.so" || library.rfind("libc.so", 0) == 0 ||
                        library.rfind("ld-linux", 0) == 0)
                << program << " needs " << library;
        }
    }
}
#endif

// Runs the installed program from another folder: a batch job there runs.
// The folder (drive A:) holds files named like the libraries a start looks
// for: none of them may be loaded.
void RunsFromAnyFolder(const std::string& program) {
    ExpectOnlyOwnFolders(program, true);
    pty::TempFolder elsewhere;
    elsewhere.Write("hello.sub", "ECHO installiert\r\n");
    for (const char* library : {"libtackle.so", "libc.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libm.so.6",
                                "libtinfo.so.6", "libdsk.so.4", "libcpmhost.so"})
        elsewhere.Write(library, "kein ELF");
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
    for (std::string file : {LIBRARY_DIR "/libtackle.so", "share/man/man1/marlin.1", "share/man/man1/minnow.1",
                             "share/man/de/man1/marlin.1", "share/doc/marlin/README.md",
                             "share/doc/marlin/copyright"}) {
        std::string path = root + "/" + file;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    ExpectOnlyOwnFolders(root + "/" LIBRARY_DIR "/libtackle.so", false);
    for (const char* program : {"marlin", "minnow"}) RunsFromAnyFolder(root + "/bin/" + program);
}

// ./dev package's Debian package: the programs' library in its private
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
    // libdsk, loaded only for image drives, is no computed dependency.
    command = "dpkg-deb -f '" + package + "' Depends > '" + work.Path() + "/depends'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(Has(work.Read("depends"), "libdsk4")) << work.Read("depends");
    std::string contents = work.Read("contents");
    EXPECT_TRUE(Has(contents, "./usr/" LIBRARY_DIR "/libtackle.so")) << contents;
    EXPECT_FALSE(Has(contents, "./usr/lib/libtackle.so")) << contents;
    std::string copyright = work.Read("root/usr/share/doc/marlin/copyright");
    for (const char* part : {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
                             "Files: *\nCopyright: 2026 The marlin developers\nLicense: Expat\n",
                             " Permission is hereby granted, free of charge,", "\n .\n THE SOFTWARE IS PROVIDED \"AS IS\""})
        EXPECT_TRUE(Has(copyright, part)) << part << "\n" << copyright;
    RunsFromAnyFolder(work / "root/usr/bin/marlin");
}

}  // namespace
