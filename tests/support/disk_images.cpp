/*
 * Prepares disk images and runs cpmtools for tests. The diskdefs text and MakeBlankImage share the
 * tiny and hard geometries. MakeSqueezedImage and MakeEdsk write images through libdsk and report
 * failure as false. Run is the one route to the shell: HaveCpmtools, FsckClean, CpmcpOut and
 * CpmcpIn each build a command line, quote image and host paths, and judge success from the exit
 * status.
 */
#include "tests/support/disk_images.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stddef.h>  // libdsk.h needs size_t first
#include <libdsk.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace images {

// Three diskdefs blocks in the text form cpmtools reads. The sizes of tiny and hard must stay in
// step with MakeBlankImage and MakeSqueezedImage.
const char kTestDefinitions[] =
    "diskdef tiny\n  seclen 128\n  tracks 20\n  sectrk 26\n  blocksize 1024\n  maxdir 64\n  skew 6\n"
    "  boottrk 2\n  os 2.2\nend\n\n"
    "diskdef hard\n  seclen 512\n  tracks 250\n  sectrk 16\n  blocksize 2048\n  maxdir 128\n  skew 0\n"
    "  boottrk 0\n  os 2.2\nend\n\n"
    "diskdef pcw180\n  seclen 512\n  tracks 40\n  sectrk 9\n  blocksize 1024\n  maxdir 64\n  skew 1\n"
    "  boottrk 1\n  os 2.2\nend\n";

std::string WriteTestDefinitions(const std::string& folder) {
    std::string path = folder + "/diskdefs";
    // The unnamed stream is flushed and closed at the end of the statement. A write failure is not
    // reported, and the path is returned anyway.
    std::ofstream(path) << kTestDefinitions;
    return path;
}

void MakeBlankImage(const std::string& path, const std::string& format) {
    // Any name other than "tiny" gets the hard size. Tiny is 20*26*128 = 66560 bytes; hard is
    // 250*16*512 = 2048000 bytes.
    size_t size = format == "tiny" ? 20u * 26 * 128 : 250u * 16 * 512;
    std::ofstream(path, std::ios::binary) << std::string(size, '\xE5');
}

bool MakeSqueezedImage(const std::string& path, const std::string& format) {
    DSK_GEOMETRY geometry{};
    geometry.dg_sidedness = SIDES_ALT;
    geometry.dg_heads = 1;
    geometry.dg_secbase = 1;
    geometry.dg_cylinders = format == "tiny" ? 20 : 250;
    geometry.dg_sectors = format == "tiny" ? 26 : 16;
    geometry.dg_secsize = format == "tiny" ? 128 : 512;
    DSK_PDRIVER driver = nullptr;
    // A raw image wrapped in libdsk's "sq" compression.
    if (dsk_creat(&driver, path.c_str(), "raw", "sq") != DSK_ERR_OK) return false;
    std::string sector(geometry.dg_secsize, '\xE5');
    bool ok = true;
    // Once ok turns false, the && skips every later write. Tiny writes logical sectors 0 to 519.
    for (dsk_lsect_t at = 0; at < geometry.dg_cylinders * geometry.dg_sectors; ++at)
        ok = ok && dsk_lwrite(driver, &geometry, sector.data(), at) == DSK_ERR_OK;
    // The driver is closed even after a failed write, and both results must succeed.
    return dsk_close(&driver) == DSK_ERR_OK && ok;
}

std::string Run(const std::string& command, int* status) {
    std::string output;
    // Standard error is merged into the pipe so the returned text holds both streams.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    int result = pclose(pipe);
    // Both a failed popen and a child ended by a signal give -1.
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool HaveCpmtools() {
    int status = 0;
    // The output is discarded; status is 0 only when all four commands are found.
    Run("command -v mkfs.cpm && command -v cpmcp && command -v cpmls && command -v fsck.cpm", &status);
    return status == 0 && access("/etc/cpmtools/diskdefs", R_OK) == 0;
}

bool MakeEdsk(const std::string& path, const std::string& libdskFormat, const std::string& container) {
    DSK_GEOMETRY geometry;
    bool found = false;
    // Tries libdsk's standard format ids in order until one's name matches. An id past the last
    // one makes dg_stdformat fail, which returns false.
    for (int id = 0; !found; ++id) {
        dsk_cchar_t name = nullptr;
        if (dg_stdformat(&geometry, dsk_format_t(id), &name, nullptr) != DSK_ERR_OK) return false;
        found = name && libdskFormat == name;
    }
    DSK_PDRIVER driver = nullptr;
    if (dsk_creat(&driver, path.c_str(), container.c_str(), nullptr) != DSK_ERR_OK) return false;
    bool ok = true;
    for (dsk_pcyl_t cylinder = 0; cylinder < geometry.dg_cylinders; ++cylinder)
        for (dsk_phead_t head = 0; head < geometry.dg_heads; ++head)
            ok = ok && dsk_apform(driver, &geometry, cylinder, head, 0xE5) == DSK_ERR_OK;
    return dsk_close(&driver) == DSK_ERR_OK && ok;
}

// Single quotes keep spaces in paths as one shell word.
static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool FsckClean(const std::string& format, const std::string& image, std::string* report) {
    int status = 0;
    *report = Run("fsck.cpm -n -f " + format + " " + Quoted(image), &status);
    // Both a zero exit and the absence of "Error" in the report are required.
    return status == 0 && report->find("Error") == std::string::npos;
}

bool CpmcpOut(const std::string& format, const std::string& image, const std::string& name, std::string* bytes) {
    // mkstemp creates a uniquely named empty file. It is closed at once so cpmcp can overwrite it
    // by path, then read back and removed whatever cpmcp returned.
    char path[] = "/tmp/cpmcp-out-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    int status = 0;
    Run("cpmcp -f " + format + " " + Quoted(image) + " " + name + " " + path, &status);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    unlink(path);
    return status == 0;
}

bool CpmcpIn(const std::string& format, const std::string& image, const std::string& hostFile,
             const std::string& name) {
    int status = 0;
    // The host file is copied into the image under the CP/M name given.
    Run("cpmcp -f " + format + " " + Quoted(image) + " " + Quoted(hostFile) + " " + name, &status);
    return status == 0;
}

}  // namespace images
