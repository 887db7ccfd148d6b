// The installed emulator: cmake --install into a temporary DESTDIR, then the
// installed marlin run from another folder at a pseudo-terminal, where it
// must find its libraries by itself. The library search paths of the
// programs and of libtackle.so, installed and in the build tree, name only
// their own folders: an empty or relative entry searches the current folder,
// a drive, for libraries.
#include <elf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/emulator_fixture.h"

namespace {

// The entries of DT_RUNPATH and DT_RPATH of a 64-bit ELF file, each entry as
// written (empty entries kept). Fails the test when the file is no such ELF.
std::vector<std::string> SearchPathEntries(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> entries;
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) {
        ADD_FAILURE() << path << ": not an ELF file";
        return entries;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << ": not a 64-bit ELF file";
        return entries;
    }
    auto section = [&](unsigned index) {
        Elf64_Shdr s;
        std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) continue;
            std::string list = bytes.data() + strings.sh_offset + entry.d_un.d_val;
            size_t start = 0;
            for (size_t colon; (colon = list.find(':', start)) != std::string::npos; start = colon + 1)
                entries.push_back(list.substr(start, colon - start));
            entries.push_back(list.substr(start));
        }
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

TEST(Install, InstalledProgramsRunFromAnyFolder) {
    pty::TempFolder destination;
    std::string command = std::string("DESTDIR='") + destination.Path() + "' '" CMAKE_COMMAND "' --install '" +
                          BUILD_DIR + "' --prefix /opt/marlin-test > '" + destination.Path() + "/install.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << destination.Read("install.log");
    std::string root = destination.Path() + "/opt/marlin-test";
    for (const char* file : {"lib/libtackle.so", "share/man/man1/marlin.1", "share/man/man1/minnow.1",
                             "share/man/de/man1/marlin.1", "share/doc/marlin/README.md"}) {
        std::string path = root + "/" + file;
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    ExpectOnlyOwnFolders(root + "/lib/libtackle.so", false);

    for (const char* program : {"marlin", "minnow"}) {
        ExpectOnlyOwnFolders(root + "/bin/" + program, true);
        // The folder it runs in (drive A:) holds files named like the
        // libraries a start looks for: none of them may be loaded.
        pty::TempFolder elsewhere;
        elsewhere.Write("hello.sub", "ECHO installiert\r\n");
        for (const char* library : {"libtackle.so", "libc.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libm.so.6",
                                    "libtinfo.so.6", "libcpmhost.so"})
            elsewhere.Write(library, "kein ELF");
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
