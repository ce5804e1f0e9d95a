// Modules loaded by name at run time.  "FTPAPI" loads libftpapi.so and
// "TCP32DLL" libtcp32dll.so, from the directories of LIBPATH
// (colon-separated) when it is set, else from the kit's library directory.
// Every load is counted and matched by its DosFreeModule.
#pragma once

#include "platform/dos/os2def.h"

typedef int (*PFN)();

// ERROR_MOD_NOT_FOUND (126) when the module is not found; the module's name
// goes into pszFailName (cbFailName bytes) then.
APIRET DosLoadModule(PSZ pszFailName, ULONG cbFailName, PCSZ pszModName, PHMODULE phmod);
// ERROR_PROC_NOT_FOUND (127) when the entry point is absent.  A thread-local
// export (FTPERRNO) resolves to the calling thread's copy.
APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn);
APIRET DosFreeModule(HMODULE hmod);
