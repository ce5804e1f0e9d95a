// The product directory, opened and locked for the whole of one request, so
// that two vxsetup runs, whoever starts them, never interleave their changes
// or backups.  The lock is one of the kit's locks, keyed by the directory's
// device and inode, so that no user outside the kit's group can hold it; it
// ends with the process, so a killed run leaves none held.
#pragma once

#include <string>

#include "outside/vxsetup/outcome.h"
#include "platform/kit/kitlock.h"

// The open directory at path, with its lock in *lock; the caller ends both
// with CloseProduct.  -1 with outcome failed: VXSETUP_IO_FAILURE when it is
// missing or cannot be opened or locked; VXSETUP_BUSY when another run
// holds it past the kit's lock wait (the message names the holder) or when
// the kit's locks cannot be used by this user or the lock's place is no
// lock the kit made (the message says which).
int OpenProduct(const std::string& path, KitLock& lock, SetupOutcome& outcome);
void CloseProduct(int directory, KitLock& lock);
