// The one translation of a failed Linux call's errno into an OS/2 result,
// shared by every family of the platform and the programs' own opens.
#pragma once

#include "platform/dos/os2def.h"

// The OS/2 result for errno `error`; never NO_ERROR.  With path (the name
// the failed call was given), a missing entry is ERROR_PATH_NOT_FOUND when
// its directory is missing too, else ERROR_FILE_NOT_FOUND; path may be null
// (a missing entry is then ERROR_FILE_NOT_FOUND).  An errno without an OS/2
// counterpart gives `otherwise`.
APIRET ErrorFromErrno(int error, const char* path, APIRET otherwise = ERROR_ACCESS_DENIED);
