// The Code Server lock: one codepush at a time per Code Server, whoever
// starts it and from wherever the directory is reached.  The lock is the
// exclusive share of a lock file that stays in the Code Server directory
// (removing it would let a run that opened the old file and a run that
// creates a new one both hold "the" lock); it ends with the process.
#pragma once

#include "platform/dos/os2def.h"

// The lock file's name inside the Code Server directory.
#define CODE_SERVER_LOCK_NAME ".codepush-lock"

// Takes the lock on codeServerPath for the rest of the run: CODEPUSH_OK
// with *handle open; CODEPUSH_CODE_SERVER_IN_USE (message 18) at once when
// another run holds it; CODEPUSH_SYSTEM_CALL_FAILED (message 15) when the
// lock file can be neither opened nor created.
LONG LockCodeServer(const char* codeServerPath, HFILE* handle);
