// Current directory.  There are no drives: drive 0 (the current drive) is
// the only one, and DosQueryCurrentDir returns the current directory without
// its leading "/" ("" at the root).
#pragma once

#include "platform/dos/os2def.h"

// *pcbBuf is the buffer size on entry; ERROR_BUFFER_OVERFLOW with the needed
// size in *pcbBuf when the name and its terminator do not fit.
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET DosSetCurrentDir(PCSZ pszDir);
