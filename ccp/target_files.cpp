// Targets of COPY and SAVE written safely: the new contents go to a
// temporary file beside the target and replace it only when every byte and
// the close succeeded, so that a full disk or an interruption leaves the
// old target as it was and no partial file behind.
#include <cstdio>
#include <cstring>

#include "ccp/ccp_internal.h"

namespace {

constexpr uint16_t kCreateOnlyFlag = OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr uint16_t kWriteMode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT;
constexpr unsigned kTemporaryNames = 100;  // $TEMP00.$$$ to $TEMP99.$$$

// Whether the target may be replaced: a read-only file, a directory or a
// file that another handle holds against writing is refused with the
// host's error, as opening it for writing would be. A missing target is
// fine (the copy creates it).
APIRET CheckTargetWritable(const char* targetPath) {
    HFILE handle = 0;
    uint16_t action = 0;
    APIRET status = DosOpen(targetPath, &handle, &action, 0, FILE_NORMAL,
                            OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, kWriteMode);
    if (status == NO_ERROR) return DosClose(handle);
    if (status == ERROR_OPEN_FAILED || status == ERROR_FILE_NOT_FOUND) return NO_ERROR;
    return status;
}

}  // namespace

APIRET OpenTemporaryTarget(const char* targetPath) {
    APIRET status = CheckTargetWritable(targetPath);
    if (status != NO_ERROR) return status;
    // The folder part of the target: up to its last backslash or drive colon.
    size_t folder = 0;
    for (size_t i = 0; targetPath[i] != '\0'; ++i)
        if (targetPath[i] == '\\' || targetPath[i] == ':') folder = i + 1;
    if (folder + sizeof "$TEMP00.$$$" > sizeof temporaryTarget) return ERROR_PATH_NOT_FOUND;
    for (unsigned n = 0; n < kTemporaryNames; ++n) {
        std::memcpy(temporaryTarget, targetPath, folder);
        std::snprintf(temporaryTarget + folder, sizeof temporaryTarget - folder, "$TEMP%02u.$$$", n);
        HFILE handle = 0;
        uint16_t action = 0;
        status = DosOpen(temporaryTarget, &handle, &action, 0, FILE_NORMAL, kCreateOnlyFlag, kWriteMode);
        if (status == NO_ERROR) {
            targetHandle = handle;
            return NO_ERROR;
        }
        if (status != ERROR_OPEN_FAILED) break;  // taken: try the next name
    }
    temporaryTarget[0] = '\0';
    return status;
}

APIRET CommitTemporaryTarget(const char* targetPath) {
    HFILE handle = targetHandle;
    targetHandle = 0;
    APIRET status = DosClose(handle);
    // Beneath the drive's folder, keeping the replaced file's permissions;
    // refused for a target that case twins share or another process holds.
    if (status == NO_ERROR) status = HostReplaceFile(temporaryTarget, targetPath);
    if (status != NO_ERROR) {
        DiscardTemporaryTarget();
        return status;
    }
    temporaryTarget[0] = '\0';
    return NO_ERROR;
}
