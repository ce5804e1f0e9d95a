// A program in two halves: the windowless half carries no window system and
// hands every run that shows a window to its window half, a second
// executable of the kit, so that a windowless run never loads one.
#pragma once

#include "platform/dos/os2def.h"

// Replaces the running program with the kit's program pszName, found in the
// kit's tool directory (lib/vxkit/bin) or beside the running executable,
// never along PATH, and passes it argv as it is (argv[0] included): the
// same process, environment, current directory and standard streams.
// Returns only when it cannot be started: ERROR_FILE_NOT_FOUND when there is
// no such program, else the error of the start.
APIRET PmStartWindowProgram(PCSZ pszName, char* const* argv);
