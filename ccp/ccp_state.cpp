// The command processor's state that survives every re-entry of the loop.
#include "ccp/ccp_internal.h"

uint8_t startOptions = 0;
char commandLine[256];
uint16_t ccpDrive = 1;
uint32_t ccpDriveMap = 0;
uint8_t ccpFlags = kNewlineBeforePrompt;
const char* tailPosition = commandLine;
bool lineFromJob = false;

HFILE sourceHandle = 0;
HFILE targetHandle = 0;
char temporaryTarget[96];

void DiscardTemporaryTarget() {
    if (targetHandle != 0) DosClose(targetHandle);
    targetHandle = 0;
    if (temporaryTarget[0] != '\0') DosDelete(temporaryTarget);
    temporaryTarget[0] = '\0';
}

void CloseInterruptibleHandles() {
    if (sourceHandle != 0) DosClose(sourceHandle);
    sourceHandle = 0;
    // A target still under its temporary name was not completed.
    DiscardTemporaryTarget();
}
