// Memory objects that one part of a program allocates and another frees
// (queue elements are handed to the reader this way).
#pragma once

#include "platform/dos/os2def.h"

#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_COMMIT 0x0010

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
// Frees what DosAllocMem returned; ERROR_INVALID_PARAMETER for anything
// else.  Null is refused with ERROR_INVALID_PARAMETER as well.
APIRET DosFreeMem(PVOID pb);
