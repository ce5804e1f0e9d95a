// The Code Server lock: one codepush at a time per Code Server, whoever
// starts it and by whichever path.  The lock is one of the kit's locks
// (platform/kit/kitlock.h), keyed by the Code Server directory's device and
// inode, so that no user outside the kit's group can hold it; it ends with
// the process.
#pragma once

#include "platform/dos/os2def.h"

// Takes the lock on codeServerPath for the rest of the run, waiting as
// long as KitLockWait says: CODEPUSH_OK; CODEPUSH_CODE_SERVER_IN_USE
// (messages 18 and 19, naming the holder) when another run holds it;
// CODEPUSH_LOCK_UNUSABLE (message 20) when this user may not use the kit's
// locks or the lock's place is no lock the kit made;
// CODEPUSH_SYSTEM_CALL_FAILED (message 15) when the lock cannot be made.
LONG LockCodeServer(const char* codeServerPath);
