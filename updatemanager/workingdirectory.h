// The local directory that Internet downloads go to: "/" + the current
// directory + "/update" with blanks removed, set at start-up and changed
// only when the Internet dialog has received an update elsewhere.
#pragma once

#include "platform/dos/os2def.h"

// Empty when the directory's name does not fit the buffer.
extern char WorkingDirectory[CCHMAXPATH];
// Remove WorkingDirectory when the Software Update dialog ends.
extern bool RemoveAfterInstall;

// Sets both to their start-up values.
void SetWorkingDirectory();
