// The kit's locks: files in the kit's lock directory, which only root and
// the directory's group (vxkit, made by the package) may create or open, so
// that no other user can hold up a run.  A lock is an exclusive flock on its
// file, ends with its holder, and names that holder to whoever is refused.
//
//   KitLock lock;
//   std::string cause;
//   if (TakeKitLock("vxsetup-product-...", KITLOCK_WAIT_SETTING, lock, cause) != KITLOCK_TAKEN) ...
//   ...
//   ReleaseKitLock(lock);
#pragma once

#include <string>

enum KitLockResult {
  KITLOCK_TAKEN,
  KITLOCK_HELD,      // another run holds it (also after waiting in vain)
  KITLOCK_UNUSABLE,  // this user may not use the kit's locks, or the lock's
                     // place holds something the kit did not make
  KITLOCK_FAILED,    // a system call failed (the cause says which)
};

struct KitLock {
  int directory = -1;
  int fd = -1;
  std::string file;
};

// The lock directory: $VXKIT_LOCK_DIR when set, else the kit's
// (/run/vxkit for prefix /usr, else <prefix>/var/lock/vxkit).
std::string KitLockDirectory();

// The wait that TakeKitLock asks KitLockWait for, only when the lock is held.
#define KITLOCK_WAIT_SETTING (-1)

// Takes the lock file `file` (a name without "/") of the lock directory,
// waiting up to waitSeconds while another run holds it.  A lock directory
// that is missing is made below a prefix (not /run/vxkit, which the package
// makes, unless the caller is root).  It refuses, with cause set to one
// sentence saying why: a directory that every user could write to or that
// another user owns; a user who may not create files there; at the file's
// name a link, FIFO, directory, device, a file of several links, or a file
// whose mode is not 0660 or whose owner is neither root, the directory's
// owner, nor a member of its group.  Nothing planted is followed, opened for
// long or changed.  The holder's pid, user, program and start time are
// written into the file, and a refusal of a held lock names them.
KitLockResult TakeKitLock(const std::string& file, int waitSeconds, KitLock& lock,
                          std::string& cause);

// The same lock, as a file of a directory of its caller's own instead of
// the kit's lock directory (a trust state, which an ordinary user may have):
// directory is that directory, open and already checked by the caller, and
// directoryPath its name for messages.  The lock file is its owner's alone
// (mode 0600, the directory's owner): anything else at its name, a link
// above all, is refused as KITLOCK_UNUSABLE and left alone.  The caller
// keeps directory; ReleaseKitLock lets go.
KitLockResult TakeOwnDirectoryLock(int directory, const std::string& directoryPath,
                                   const std::string& file, int waitSeconds, KitLock& lock,
                                   std::string& cause);

// Removes the lock file while still holding it, so that nobody locks it by
// its name afterwards, then lets go.  Idempotent.
void ReleaseKitLock(KitLock& lock);

// The name of the lock file for the directory at path: `kind` with the
// directory's device and inode, so that every path to one directory meets
// the same lock.  false with errno when the directory cannot be opened.
bool KitLockNameForDirectory(const std::string& kind, const std::string& path, std::string& file);

// How long a run waits for a held lock: the seconds a command line gave
// (SetKitLockWait), else the setting LockWait, else 0.  SetKitLockWait also
// sets the setting's variable, so that the programs started afterwards wait
// as long for their own locks; call it while the process has one thread.
int KitLockWait();
void SetKitLockWait(int seconds);

// Reads "--wait SECONDS" or "--wait=SECONDS" at argv[*index]: true when the
// argument is that option (advancing *index past its value, and setting the
// wait); error is set when the value is missing or not a whole number from
// 0 to 86400.
bool ParseWaitOption(int argc, char** argv, int* index, std::string& error);

// The refusal of the last TakeKitLock of this thread that did not take its
// lock, for callers that reach the lock through an interface that carries
// only a result code (the termination queue).  KITLOCK_TAKEN when none.
KitLockResult LastKitLockRefusal(std::string& cause);
