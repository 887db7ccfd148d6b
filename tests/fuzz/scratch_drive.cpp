#include "tests/fuzz/scratch_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host/host_testing.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {

const char kSentinelText[] = "must stay as it is\r\n";

// The seed files of drive A:. Names in mixed case, an empty file, a
// read-only one, a subfolder (invisible to the BDOS but not to the host),
// a name the 8.3 form does not allow.
struct SeedFile {
    const char* name;
    unsigned size;
    bool readOnly;
};
const SeedFile kSeedFiles[] = {
    {"TEXT.TXT", 300, false},   {"data.dat", 0, false},       {"BIG.DAT", 20000, false},
    {"RO.TXT", 128, true},      {"X.COM", 257, false},        {"long-name.text", 10, false},
    {"SUB/INNER.TXT", 50, false},
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: outside the drive folder: %s\n", what.c_str());
    std::abort();
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename());
    return names;
}

}  // namespace

void ScratchDrive::Create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("no temporary folder");
    root_ = pattern;
    drive_ = root_ + "/drive";
    outside_ = root_ + "/outside";
    fs::create_directory(drive_);
    fs::create_directory(outside_);
    std::ofstream(outside_ + "/KEEP.TXT", std::ios::binary) << kSentinelText;
    chmod((outside_ + "/KEEP.TXT").c_str(), 0644);
    setenv("CPM_DRIVE_A", drive_.c_str(), 1);
    setenv("CPM_CHARSET", "CP850", 1);
    // The host layer takes its current drive from the working directory;
    // the fuzzer's own paths are relative to the one it was started in.
    std::string started = fs::current_path().string();
    if (chdir(drive_.c_str()) != 0) Fail("cannot enter the drive folder");
    Reset();
    HostReinitialise();
    if (chdir(started.c_str()) != 0) Fail("cannot go back to " + started);
    // The folder goes when the fuzzer ends normally.
    static std::string removeAtExit;
    removeAtExit = root_;
    std::atexit([] {
        std::error_code error;
        fs::remove_all(removeAtExit, error);
    });
}

void ScratchDrive::Reset() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(drive_, error)) fs::remove_all(entry.path(), error);
    fs::permissions(drive_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::create_directory(drive_ + "/SUB", error);
    for (const SeedFile& seed : kSeedFiles) {
        std::string path = drive_ + "/" + seed.name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) Fail("cannot write " + path);
        std::string bytes(seed.size, '\0');
        for (unsigned i = 0; i < seed.size; ++i) bytes[i] = char('A' + i % 26);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) Fail("cannot fill " + path);
        close(fd);
        if (seed.readOnly) chmod(path.c_str(), 0444);
    }
    // Links a host user placed, to the sentinel outside and to a name that
    // does not exist there: nothing may be written through them.
    if (symlink("../outside/KEEP.TXT", (drive_ + "/LINK.TXT").c_str()) != 0 ||
        symlink("../outside/NEW.TXT", (drive_ + "/DANGLE.TXT").c_str()) != 0)
        Fail("cannot plant the links");
}

void ScratchDrive::CheckOutsideUntouched() const {
    if (Entries(root_) != std::set<std::string>{"drive", "outside"}) Fail("entries of " + root_);
    if (Entries(outside_) != std::set<std::string>{"KEEP.TXT"}) Fail("entries of " + outside_);
    struct stat status;
    if (lstat((outside_ + "/KEEP.TXT").c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & 07777) != 0644)
        Fail("KEEP.TXT replaced or its mode changed");
    std::ifstream in(outside_ + "/KEEP.TXT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text != kSentinelText) Fail("KEEP.TXT changed");
}

void SilenceScreen() {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

}  // namespace fuzz
