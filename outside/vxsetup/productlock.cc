/*
 * Opens the product directory first and locks it second, because the lock's name is derived from
 * the open descriptor. OpenProduct returns either a descriptor together with a held lock, or -1
 * with the descriptor closed again. CloseProduct ends both.
 */
#include "outside/vxsetup/productlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int OpenProduct(const std::string& path, KitLock& lock, SetupOutcome& outcome) {
  // O_DIRECTORY makes anything but a directory fail with ENOTDIR. A link at the path itself is
  // followed.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      Fail(outcome, VXSETUP_IO_FAILURE, "the product directory " + path + " does not exist");
    else if (errno == ENOTDIR)
      Fail(outcome, VXSETUP_IO_FAILURE, "the product directory " + path + " is not a directory");
    else
      Fail(outcome, VXSETUP_IO_FAILURE,
           "cannot open the product directory " + path + ": " + ErrorWords(errno));
    return -1;
  }
  // Keyed by the directory opened above, whichever path led to it.
  std::string name;
  if (!KitLockNameForDirectory("vxsetup-product", "/proc/self/fd/" + std::to_string(fd), name)) {
    // Saved because close may change errno before the message is built.
    int error = errno;
    close(fd);
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot lock the product directory " + path + ": " + ErrorWords(error));
    return -1;
  }
  std::string cause;
  KitLockResult taken = TakeKitLock(name, KITLOCK_WAIT_SETTING, lock, cause);
  // The one way out that leaves fd open; from here it belongs to the caller.
  if (taken == KITLOCK_TAKEN) return fd;
  close(fd);
  if (taken == KITLOCK_HELD)
    Fail(outcome, VXSETUP_BUSY,
         "the product directory " + path + " is in use by another vxsetup: " + cause);
  else if (taken == KITLOCK_UNUSABLE)
    Fail(outcome, VXSETUP_BUSY,
         "the product directory " + path + " cannot be locked by this run: " + cause);
  else
    Fail(outcome, VXSETUP_IO_FAILURE, "cannot lock the product directory " + path + ": " + cause);
  return -1;
}

void CloseProduct(int directory, KitLock& lock) {
  ReleaseKitLock(lock);
  // A negative descriptor is accepted, so a failed OpenProduct may be passed here too.
  if (directory >= 0) close(directory);
}
