// Search along a path list.
#pragma once

#include "platform/dos/os2def.h"

#define SEARCH_PATH 0x0000
#define SEARCH_IGNORENETERRS 0x0001
#define SEARCH_CUR_DIRECTORY 0x0002
#define SEARCH_ENVIRONMENT 0x0004

// Looks for pszFilename in the current directory first when
// SEARCH_CUR_DIRECTORY is set, then in each directory of the list (the list
// itself, or with SEARCH_ENVIRONMENT the value of the environment variable it
// names; directories separated by ";" or ":").  The found name, as
// directory + "/" + name, goes into pBuf.  NO_ERROR when found,
// ERROR_FILE_NOT_FOUND when not, ERROR_ENVVAR_NOT_FOUND when the variable
// does not exist, ERROR_BUFFER_OVERFLOW when the name does not fit.
APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf);
