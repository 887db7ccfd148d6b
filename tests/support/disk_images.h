// Disk images for tests: small formats of our own (a diskdefs file the
// tests point CPM_DISKDEFS at), blank raw images, EDSK images made with
// libdsk, and cpmtools run as a user runs it (mkfs.cpm, cpmcp, cpmls,
// fsck.cpm). Tests that need cpmtools skip without it.
#pragma once

#include <string>
#include <vector>

namespace images {

// Formats for tests:
//   tiny  8" single density like ibm-3740 but 20 tracks: 16 data blocks of
//         1 KiB, 64 entries in 2 blocks, skew 6, two boot tracks
//   hard  512-byte sectors, 2 KiB blocks, 1000 blocks (two-byte block
//         numbers), 128 entries
//   pcw180  libdsk's standard geometry of that name (40 x 9 x 512), for
//         containers libdsk makes (MakeEdsk)
extern const char kTestDefinitions[];
// Writes kTestDefinitions to folder/diskdefs and returns its path.
std::string WriteTestDefinitions(const std::string& folder);
// A formatted raw image (every byte E5h) of the named test format.
void MakeBlankImage(const std::string& path, const std::string& format);

// The same, squeezed (a compressed container libdsk reads).
bool MakeSqueezedImage(const std::string& path, const std::string& format);

bool HaveCpmtools();  // mkfs.cpm, cpmcp, cpmls, fsck.cpm and their diskdefs
// Runs a shell command; its standard output and error, and *status.
std::string Run(const std::string& command, int* status = nullptr);
// A blank image in a libdsk container (EDSK, ImageDisk, TeleDisk ...)
// formatted by libdsk in one of its standard geometries ("cpcdata");
// false when libdsk refuses.
bool MakeEdsk(const std::string& path, const std::string& libdskFormat, const std::string& container = "edsk");
// fsck.cpm -n: true when it reports no error; its report in *report.
bool FsckClean(const std::string& format, const std::string& image, std::string* report);
// cpmcp of one file out of the image ("0:NAME.TYP"); the bytes, or false.
bool CpmcpOut(const std::string& format, const std::string& image, const std::string& name, std::string* bytes);
bool CpmcpIn(const std::string& format, const std::string& image, const std::string& hostFile,
             const std::string& name);

}  // namespace images
