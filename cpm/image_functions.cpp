// BDOS functions on drives that are disk images, where CP/M's own answers
// exist: a search hands out the image's directory records (with the
// entry's index 0-3 in A), functions 27 and 31 give the image's allocation
// vector and parameter block, and the user area in force selects files.
// Everything else goes through the host services as on folder drives.
#include "cpm/cpm.h"
#include "cpm/services.h"

namespace {

// The last search that found an entry ran on an image drive.
bool imageSearch = false;

// The drive an FCB's byte 0 names: 0 (and '?', CP/M's "every entry") the
// current drive.
uint16_t DriveOf(uint16_t fcb) {
    uint8_t drive = ImageByte(fcb, kFcbDrive);
    return drive == '?' ? 0 : drive;
}

bool HandSearchResult(APIRET status, const uint8_t* record, uint8_t index) {
    if (status != NO_ERROR) {
        SetByteResult(kBdosFailure);
        return true;
    }
    CopyToImage(dmaAddress, record, 128);
    SetByteResult(index);
    return true;
}

}  // namespace

bool FcbOnImage(uint16_t fcb) { return DriveOf(fcb) <= 26 && HostDriveIsImage(DriveOf(fcb)); }

bool SearchImageFirst() {
    uint16_t fcb = cpuRegisters.DE();
    imageSearch = FcbOnImage(fcb);
    if (!imageSearch) return false;
    uint8_t pattern[15], record[128], index = 0;
    CopyFromImage(fcb, pattern, sizeof pattern);
    APIRET status = HostImageSearch(DriveOf(fcb), pattern, true, record, &index);
    return HandSearchResult(status, record, index);
}

bool SearchImageNext() {
    if (!imageSearch) return false;
    uint8_t record[128], index = 0;
    APIRET status = HostImageSearch(0, nullptr, false, record, &index);
    return HandSearchResult(status, record, index);
}

bool FillImageParameters() {
    if (!HostDriveIsImage(0)) return false;
    HostQDiskParameters(0, memoryImage + kDiskParameterBlock, memoryImage + kAllocationVector, kAllocationVectorBytes);
    SetWordResult(kDiskParameterBlock);
    return true;
}

bool FillImageVector() {
    if (!HostDriveIsImage(0)) return false;
    uint8_t parameters[15];
    HostQDiskParameters(0, parameters, memoryImage + kAllocationVector, kAllocationVectorBytes);
    SetWordResult(kAllocationVector);
    return true;
}
