// A scratch drive for the fuzz targets: a temporary folder as drive A: with
// a few host files and two links to outside in it, and a sibling folder with
// a sentinel file that no input may reach. Reset between inputs; checked after each.
#pragma once

#include <string>

namespace fuzz {

class ScratchDrive {
public:
    // Creates <tmp>/marlin-fuzz-XXXXXX/{drive,outside}, points CPM_DRIVE_A at
    // drive and builds the host layer's state with drive A: current.
    void Create();
    // Empties the drive folder and writes its seed files again.
    void Reset();
    // Aborts (a crash for the fuzzer) when anything outside the drive folder
    // changed: the sibling folder, its sentinel file, the parent's entries.
    void CheckOutsideUntouched() const;
    const std::string& DrivePath() const { return drive_; }

private:
    std::string root_, drive_, outside_;
};

// Standard output to /dev/null: the targets write to the screen a lot.
void SilenceScreen();

}  // namespace fuzz
