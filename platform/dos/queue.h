// Queues named machine-wide ("\QUEUES\..."): a second holder of a name, in
// this process or another of any user, session or runtime directory, is
// refused at once with ERROR_QUE_DUPLICATE.  The session manager writes
// termination elements to them (see session.h).
#pragma once

#include "platform/dos/os2def.h"

#define QUE_FIFO 0
#define QUE_LIFO 1
#define QUE_PRIORITY 2
#define QUE_NOCONVERT_ADDRESS 0
#define QUE_CONVERT_ADDRESS 4

#define DCWW_WAIT 0
#define DCWW_NOWAIT 1

struct REQUESTDATA {
  PID pid;
  ULONG ulData;
};
typedef REQUESTDATA* PREQUESTDATA;

// ERROR_QUE_DUPLICATE when another holder keeps the name past the kit's
// lock wait (KitLockWait).  ERROR_QUE_NO_MEMORY when the name's lock cannot
// be used: this user may not use the kit's locks, or the lock's place holds
// something the kit did not make.  LastKitLockRefusal says which and names
// the holder.
APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);
// The handle of this process's queue of that name, for writing to it (the
// owner's handle: it is not closed separately); ERROR_QUE_NAME_NOT_EXIST
// when this process holds no such queue.
APIRET DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName);
// Reads the first element; with DCWW_WAIT waits for one.  *ppbuf receives
// the element's data, which the reader releases with DosFreeMem.
APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element,
                    BOOL32 wait, PBYTE ppriority, ULONG_PTR hsem);
// The reader receives a copy of the cbData bytes at pbData.
APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority);
APIRET DosCloseQueue(HQUEUE hq);
