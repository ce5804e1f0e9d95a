// The process: how it, or one of its threads, ends.  The result of a
// process that ends goes through the kit's exit-status mapping, so that a
// failing result never reaches the shell as 0.
#pragma once

#include "platform/dos/os2def.h"

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

// EXIT_THREAD ends the calling thread (which must have been started by
// DosCreateThread, or be the main thread, which then ends the process);
// EXIT_PROCESS ends the process with ulResult as its status.
[[noreturn]] void DosExit(ULONG action, ULONG ulResult);
