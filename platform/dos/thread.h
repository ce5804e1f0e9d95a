// Threads.  DosCreateThread starts a real thread (stacks below 1 MiB are
// raised to 1 MiB).  DosKillThread stops a thread cooperatively: from then on
// nothing it does is seen (its posts are dropped, the FTP service fails its
// calls, it writes no further file), and it ends at its next check.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dos/os2def.h"

typedef void (*PFNTHREAD)(ULONG_PTR);

#define CREATE_READY 0
#define STACK_SPARSE 2

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack);
// 0 when the thread was still running (it is now stopped), 309
// (ERROR_INVALID_THREADID) when it had already ended or never existed.
APIRET DosKillThread(TID tid);

// Waits until thread tid has ended, at most milliseconds; true when it has
// ended (or never existed).  A stopped thread ends at its next check, so a
// caller that must not go on while it might still write waits for that.
bool DosWaitThreadEnd(TID tid, ULONG milliseconds);

// The calling thread's id (1 for the main thread).
TID DosQueryThreadId();
// True when the calling thread has been stopped by DosKillThread.  Platform
// services (posting, the FTP service, file writes of the workers) ask this.
bool DosThreadStopped();
// The calling thread's stop flag, to be kept with work it hands to another
// thread (a posted message), so that the work is dropped if the thread is
// stopped before it is carried out.  Null for threads that DosCreateThread
// did not start; they are never stopped.
std::shared_ptr<const std::atomic<bool>> DosThreadStopFlag();
