// Disk images as drives, tried as a user would: images made by cpmtools
// (and libdsk), programs and built-in commands changing them in marlin at
// a terminal, cpmtools checking them afterwards. Skipped without cpmtools.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/emulator_fixture.h"
#include "tests/e2e/piped_run.h"
#include "tests/support/disk_images.h"
#include "tests/support/sanitizer.h"

namespace {

using e2e::Emulator;
using e2e::kDefaultPrompt;
using namespace std::chrono_literals;

#define REQUIRE_CPMTOOLS() \
    if (!images::HaveCpmtools()) GTEST_SKIP() << "cpmtools (mkfs.cpm, cpmcp, cpmls, fsck.cpm) is not installed"

// What IMGOPS.COM leaves: ONE.DAT, 40 records of their own number; BIG.DAT,
// 300 records of their number xor 5Ah.
std::string Records(int count, int key) {
    std::string bytes;
    for (int n = 0; n < count; ++n) bytes += std::string(128, char((n & 0xFF) ^ key));
    return bytes;
}

std::string Text(size_t size) {
    std::string text;
    while (text.size() < size) text += "line " + std::to_string(text.size()) + " of a text from Linux\n";
    return text.substr(0, size);
}

struct ImageCase {
    const char* format;
    const char* container;  // "raw" (mkfs.cpm), "stamped" (mkfs.cpm -t) or a libdsk container made by libdsk
    const char* libdskFormat;
};

// Makes the image and says how; false to skip.
bool MakeImage(const ImageCase& c, const std::string& path) {
    if (std::string(c.container) == "raw" || std::string(c.container) == "stamped") {
        int status = 0;
        const char* stamps = std::string(c.container) == "stamped" ? " -t" : "";
        images::Run(std::string("mkfs.cpm -f ") + c.format + stamps + " '" + path + "'", &status);
        return status == 0;
    }
    return images::MakeEdsk(path, c.libdskFormat, c.container);
}

}  // namespace

// A program writes, extends, renames and deletes files on the image drive,
// COPY takes files both ways; fsck.cpm then calls the image clean and
// cpmcp reads every file back byte for byte.
TEST(ImageDrives, ProgramsAndCommandsLeaveImagesCpmtoolsCallsClean) {
    REQUIRE_CPMTOOLS();
    const ImageCase cases[] = {
        {"ibm-3740", "raw", ""},     // 8" single density, skew 6
        {"kpii", "raw", ""},         // Kaypro II: 512-byte sectors, four directory blocks
        {"cpcdata", "edsk", "cpcdata"},  // Amstrad data disk, an EDSK written through a copy
        {"4mb-hd", "raw", ""},       // a hard disk of 2048 blocks
        {"pcw", "imd", "pcw180"},    // an ImageDisk file, also written through a copy
        {"pcw", "stamped", ""},      // CP/M 3 date stamps beside every three entries
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.format);
        Emulator emulator;
        std::string image = emulator.driveB / "disk.img";
        ASSERT_TRUE(MakeImage(c, image));
        emulator.AddProgram("IMGOPS.COM");
        const std::string text = Text(5000);  // not a whole number of records
        emulator.driveA.Write("TEXT.TXT", text);
        pty::Options options;
        options.env["CPM_DRIVE_B"] = image + "," + c.format;
        pty::Session& s = emulator.StartAtPrompt(options);
        s.TypeLine("B:");
        ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
        s.TypeLine("A:IMGOPS");
        ASSERT_TRUE(s.WaitFor("OK", 20s)) << s.Output();
        ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
        s.TypeLine("COPY A:TEXT.TXT");
        ASSERT_TRUE(s.WaitFor("1 Datei(en) kopiert")) << s.Output();
        s.TypeLine("COPY ONE.DAT A:");
        ASSERT_TRUE(s.WaitFor("1 Datei(en) kopiert")) << s.Output();
        s.TypeLine("DIR");
        ASSERT_TRUE(s.WaitFor("3 Datei(en)")) << s.Output();
        std::string listing = s.Output();
        EXPECT_NE(listing.find("BIG      DAT    38400"), std::string::npos) << listing;
        EXPECT_NE(listing.find("TEXT     TXT     5000"), std::string::npos) << listing;
        s.TypeLine("EXIT");
        EXPECT_EQ(s.WaitExit(), 1);

        std::string report, bytes;
        EXPECT_TRUE(images::FsckClean(c.format, image, &report)) << report;
        ASSERT_TRUE(images::CpmcpOut(c.format, image, "0:ONE.DAT", &bytes));
        EXPECT_TRUE(bytes == Records(40, 0)) << "ONE.DAT: " << bytes.size() << " bytes";
        ASSERT_TRUE(images::CpmcpOut(c.format, image, "0:BIG.DAT", &bytes));
        EXPECT_TRUE(bytes == Records(300, 0x5A)) << "BIG.DAT: " << bytes.size() << " bytes";
        ASSERT_TRUE(images::CpmcpOut(c.format, image, "0:TEXT.TXT", &bytes));
        EXPECT_TRUE(bytes == text) << "TEXT.TXT: " << bytes.size() << " bytes";
        std::string names = images::Run(std::string("cpmls -f ") + c.format + " '" + image + "'");
        EXPECT_EQ(names.find("tmp.dat"), std::string::npos) << names;
        EXPECT_EQ(names.find("two.dat"), std::string::npos) << names;
        EXPECT_TRUE(emulator.driveA.Read("ONE.DAT") == Records(40, 0));
    }
}

// Files cpmcp put into several user areas: DIR shows the current area's,
// USER changes it, the prompt shows it, TYPE reads the files.
TEST(ImageDrives, UserAreasOfFilesPlacedByCpmtools) {
    REQUIRE_CPMTOOLS();
    Emulator emulator;
    std::string image = emulator.driveB / "users.img";
    ASSERT_EQ(images::Run("mkfs.cpm -f kpii '" + image + "' && echo made"), "made\n");
    const struct {
        const char* user;
        const char* name;
        const char* text;
    } files[] = {{"0", "ZERO.TXT", "in area zero"}, {"3", "THREE.TXT", "in area three"},
                 {"3", "MORE.TXT", "also three"},   {"15", "LAST.TXT", "in area fifteen"}};
    for (const auto& f : files) {
        emulator.driveA.Write("in.txt", f.text);
        ASSERT_TRUE(images::CpmcpIn("kpii", image, emulator.driveA / "in.txt", std::string(f.user) + ":" + f.name));
    }
    pty::Options options;
    options.env["CPM_DRIVE_B"] = image + ",kpii";
    options.env["CCP-PROMPT"] = "$N$U$G";
    pty::Session& s = emulator.StartAtPrompt(options, "A0>");
    s.TypeLine("DIR B:");
    ASSERT_TRUE(s.WaitFor("1 Datei(en)")) << s.Output();
    EXPECT_NE(s.Output().find("ZERO     TXT"), std::string::npos);
    s.TypeLine("USER 3");
    ASSERT_TRUE(s.WaitFor("A3>")) << s.Output();
    size_t before = s.Output().size();
    s.TypeLine("DIR B:");
    ASSERT_TRUE(s.WaitFor("2 Datei(en)")) << s.Output();
    std::string listing = s.Output().substr(before);
    EXPECT_NE(listing.find("MORE     TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("THREE    TXT"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("ZERO"), std::string::npos) << listing;
    s.TypeLine("TYPE B:THREE.TXT");
    ASSERT_TRUE(s.WaitFor("in area three")) << s.Output();
    s.TypeLine("USER 15");
    ASSERT_TRUE(s.WaitFor("A15>")) << s.Output();
    s.TypeLine("TYPE B:LAST.TXT");
    ASSERT_TRUE(s.WaitFor("in area fifteen")) << s.Output();
    s.TypeLine("TYPE B:ZERO.TXT");
    ASSERT_TRUE(s.WaitFor("SYS0002")) << "not in area 15: " << s.Output();
    s.TypeLine("USER 16");
    ASSERT_TRUE(s.WaitFor("zu gro\xE1" "e oder falsche Zahl")) << s.Output();
    s.TypeLine("USER");
    ASSERT_TRUE(s.WaitFor("15\r\n")) << s.Output();
    s.TypeLine("COPY A:IN.TXT B:NEW15.TXT");
    ASSERT_TRUE(s.WaitFor("1 Datei(en) kopiert")) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1);
    std::string bytes;
    ASSERT_TRUE(images::CpmcpOut("kpii", image, "15:NEW15.TXT", &bytes));
    EXPECT_EQ(bytes, "in area fifteen");
}

// The assembler and MBASIC, placed on an image with cpmcp, run from that
// drive and save their output there.
TEST(ImageDrives, RealProgramsRunFromAnImage) {
    REQUIRE_CPMTOOLS();
    for (const char* name : {"ASM.COM", "LOAD.COM", "HELLO.ASM", "MBASIC.COM"})
        if (pty::SharedProgram(name).empty()) GTEST_SKIP() << "no shared CP/M programs";
    Emulator emulator;
    std::string image = emulator.driveB / "tools.img";
    ASSERT_EQ(images::Run("mkfs.cpm -f ibm-3740 '" + image + "' && echo made"), "made\n");
    for (const char* name : {"ASM.COM", "LOAD.COM", "HELLO.ASM", "MBASIC.COM"})
        ASSERT_TRUE(images::CpmcpIn("ibm-3740", image, pty::SharedProgram(name), std::string("0:") + name)) << name;
    pty::Options options;
    options.env["CPM_DRIVE_B"] = image + ",ibm-3740";
    pty::Session& s = emulator.StartAtPrompt(options);
    s.TypeLine("B:");
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    s.TypeLine("ASM HELLO");
    ASSERT_TRUE(s.WaitFor("END OF ASSEMBLY", 20s)) << s.Output();
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    s.TypeLine("LOAD HELLO");
    ASSERT_TRUE(s.WaitFor("(B:\\)", 20s)) << s.Output();
    s.TypeLine("HELLO");
    ASSERT_TRUE(s.WaitFor("Hello, World!")) << s.Output();
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    s.TypeLine("MBASIC");
    ASSERT_TRUE(s.WaitFor("Ok", 20s)) << s.Output();
    s.TypeLine("10 PRINT \"SAVED ON AN IMAGE\"");
    s.TypeLine("SAVE \"PROG\",A");
    ASSERT_TRUE(s.WaitFor("Ok", 20s)) << s.Output();
    s.TypeLine("SYSTEM");
    ASSERT_TRUE(s.WaitFor("(B:\\)")) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1);

    std::string report, bytes;
    EXPECT_TRUE(images::FsckClean("ibm-3740", image, &report)) << report;
    ASSERT_TRUE(images::CpmcpOut("ibm-3740", image, "0:HELLO.COM", &bytes));
    EXPECT_NE(bytes.find("Hello, World!"), std::string::npos);
    ASSERT_TRUE(images::CpmcpOut("ibm-3740", image, "0:HELLO.PRN", &bytes));
    EXPECT_NE(bytes.find("MESSAGE"), std::string::npos);
    ASSERT_TRUE(images::CpmcpOut("ibm-3740", image, "0:PROG.BAS", &bytes));
    EXPECT_EQ(bytes.substr(0, 29), "10 PRINT \"SAVED ON AN IMAGE\"\r") << bytes;
}

// One line at start for each image that cannot be used; CD, MD and RD on
// an image give the message that it has no folders.
TEST(ImageDrives, StartLinesAndFolderCommands) {
    Emulator emulator;
    std::string odd = emulator.driveB / "odd.img";
    emulator.driveB.Write("odd.img", std::string(1000, '\xE5'));
    pty::TempFolder definitions;
    pty::Options options;
    options.env["CPM_DISKDEFS"] = images::WriteTestDefinitions(definitions.Path());
    std::string good = emulator.driveB / "good.img";
    images::MakeBlankImage(good, "tiny");
    options.env["CPM_DRIVE_B"] = good + ",tiny";
    options.env["CPM_DRIVE_C"] = emulator.driveB / "gone.img,tiny";
    options.env["CPM_DRIVE_D"] = good + ",nosuch";
    options.env["CPM_DRIVE_E"] = odd + ",tiny";
    pty::Session& s = emulator.StartAtPrompt(options);
    std::string start = s.Output();
    EXPECT_NE(start.find("Laufwerk C: fehlt: CPM_DRIVE_C: das Abbild " + (emulator.driveB / "gone.img") + " fehlt."),
              std::string::npos)
        << start;
    EXPECT_NE(start.find("Laufwerk D: fehlt: CPM_DRIVE_D: das Format \"nosuch\" steht nicht in"), std::string::npos)
        << start;
    EXPECT_NE(start.find("Laufwerk E: fehlt: CPM_DRIVE_E: das Abbild passt nicht zum Format tiny (1000 Bytes"),
              std::string::npos)
        << start;
    EXPECT_EQ(start.find("Laufwerk B:"), std::string::npos) << "B: mounted without a word";
    for (const char* command : {"CD B:SUB", "MD B:SUB", "RD B:SUB"}) {
        s.MarkEnd();
        s.TypeLine(command);
        EXPECT_TRUE(s.WaitFor("SYS0050: Das Laufwerk ist ein Datentr\x84gerabbild und hat keine Verzeichnisse."))
            << command << ": " << s.Output();
    }
    s.TypeLine("CD B:");
    EXPECT_TRUE(s.WaitFor("B:\\\r\n")) << s.Output();
    s.TypeLine("EXIT");
    EXPECT_EQ(s.WaitExit(), 1);
}

namespace {

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

}  // namespace

// A signal that ends the emulator while a change to an EDSK image is being
// written (through its copy) leaves nothing beside the image, and the
// image as the last finished change left it. The run has no terminal, as
// in a script. The emulator is held stopped until the copy is seen, then
// gets the signal.
TEST(ImageDrives, AnEndingSignalLeavesNoCopyBesideTheImage) {
    const struct {
        int signalNumber;
        int status;  // as its parent sees it: 128 + the signal, or the exit status
    } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGQUIT, 128 + SIGQUIT}, {SIGSEGV, 128 + SIGSEGV}};
    for (const auto& c : cases) {
        if (c.signalNumber == SIGSEGV && kSanitizerOwnsSegv) continue;
        SCOPED_TRACE(strsignal(c.signalNumber));
        Emulator emulator;
        emulator.AddProgram("BIGSEQ.COM");
        pty::TempFolder definitions;
        std::string image = emulator.driveB / "x.dsk";
        ASSERT_TRUE(images::MakeEdsk(image, "pcw180"));
        std::map<std::string, std::string> env = {
            {"CPM_DRIVE_B", image + ",pcw180"}, {"CPM_DISKDEFS", images::WriteTestDefinitions(definitions.Path())}};

        int input[2];
        ASSERT_EQ(pipe(input), 0);
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            struct rlimit noCore {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            dup2(input[0], 0);
            close(input[0]);
            close(input[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(emulator.driveA.Path().c_str()) != 0) _exit(120);
            setenv("CPM_DRIVE_A", emulator.driveA.Path().c_str(), 1);
            for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(MARLIN_PATH, MARLIN_PATH, "/B", nullptr);
            _exit(121);
        }
        close(input[0]);
        const char keys[] = "B:\rA:BIGSEQ\r";
        ASSERT_EQ(write(input[1], keys, sizeof keys - 1), ssize_t(sizeof keys - 1));
        close(input[1]);

        bool copySeen = false;
        for (int tries = 0; tries < 2000 && !copySeen; ++tries) {
            int status = 0;
            kill(pid, SIGSTOP);
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "ended early: " << status;
            copySeen = NamesIn(emulator.driveB.Path()).size() > 1;
            if (!copySeen) {
                kill(pid, SIGCONT);
                std::this_thread::sleep_for(2ms);
            }
        }
        kill(pid, c.signalNumber);
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(copySeen) << "no copy beside the image while BIGSEQ wrote";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status);
        EXPECT_EQ(NamesIn(emulator.driveB.Path()), std::vector<std::string>{"x.dsk"});
        // The image mounts as before, for writing (no start line for B:).
        e2e::PipeOptions options;
        options.env = env;
        e2e::PipeRun run = e2e::RunPiped(MARLIN_PATH, {"/B", "/C", "DIR", "B:"}, "", emulator.driveA.Path(), options);
        EXPECT_EQ(run.err.find("Laufwerk B:"), std::string::npos) << run.err;
    }
}
