// The built-in USER: the user area (0-15) of the files on image drives.
// The command processor keeps it across programs, as CP/M's does: a
// program may select another area with BDOS function 32, and the command
// loop puts the command processor's back when it takes control.
#include "ccp/builtins.h"
#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "tackle/tackle.h"

uint8_t ccpUser = 0;

// USER n selects area n; USER alone shows the one in force.
CommandResult SelectUserArea(const char* position) {
    if (*position == '\0') {
        char digits[4];
        FormatDecimal32(ccpUser, digits);
        UTLPRTLN(digits);
        return CommandDone();
    }
    uint16_t user = 0;
    if (!ReadNumber(&position, 10, &user) || user > 15) return CommandFailedText("zu gro\xE1" "e oder falsche Zahl");
    if (*SkipSet(position, SeparatorSet) != '\0') return CommandFailed(1003);
    ccpUser = uint8_t(user);
    HostSetUserArea(ccpUser);
    return CommandDone();
}
