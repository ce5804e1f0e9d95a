/*
 * Keeps the files of a trust state behind one directory descriptor. TufStateOpen checks the
 * directory and stores the descriptor, and the later calls name files relative to it, so they stay
 * in the directory that was checked even if its path is swapped. It must therefore succeed before
 * any read, write, removal or sync. Writes go through an AtomicFile and are committed either alone
 * or into a batch; batched writes and removals become durable with TufStateSync.
 */
#include "platform/tuf/truststate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kit/atomicfile.h"

namespace {

int StateFault(TufError& error, const std::string& what) {
  return TufFail(error, TUF_E_STATE, "the trust state " + what);
}

// Owned by this user or root, and writable by no one else.
bool SafelyOwned(const struct stat& info) {
  // The effective user counts, the one the process acts as. Modes 0644 and 0755 pass, while 0664
  // fails on its group write bit.
  return (info.st_uid == geteuid() || info.st_uid == 0) &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

TufState::~TufState() {
  if (dir >= 0) close(dir);
}

int TufStateOpen(TufState& state, const std::string& path, bool create, TufError& error) {
  // Reopening drops the earlier directory first. dir stays -1 until every check has passed, so a
  // failed open leaves no descriptor to use or close.
  if (state.dir >= 0) close(state.dir);
  state.dir = -1;
  state.path = path;
  if (create) {
    // Each missing directory of the path is made 0755 whatever the umask,
    // so that no one but its owner can swap what lies below it.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      // For /var/lib/tuf the parts are /var, /var/lib and, once find returns npos, the whole path.
      // Only a directory made here gets its mode set; a failed mkdir is passed over, as the open
      // below reports a path that is still missing.
      std::string part = path.substr(0, slash);
      if (mkdir(part.c_str(), 0755) == 0) chmod(part.c_str(), 0755);
      if (slash == std::string::npos) break;
    }
  }
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return StateFault(error, path + " cannot be opened: " + std::strerror(errno));
  struct stat info = {};
  // Checked on the open descriptor, so the directory examined is the one used.
  if (fstat(dir, &info) != 0 || !SafelyOwned(info)) {
    close(dir);
    return StateFault(error, path + " may be written by others than its owner");
  }
  state.dir = dir;
  return TUF_OK;
}

int TufStateRead(const TufState& state, const std::string& name, long long maxLength,
                 std::string& data, bool& exists, TufError& error) {
  exists = false;
  data.clear();
  std::string where = state.path + "/" + name;
  // O_NONBLOCK keeps the open from waiting on a FIFO of this name, which the regular-file check
  // then refuses.
  int fd = openat(state.dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as none. A symbolic link, refused by O_NOFOLLOW, is a fault.
    if (errno == ENOENT) return TUF_OK;
    return StateFault(error, "file " + where + " cannot be read: " + std::strerror(errno));
  }
  struct stat info = {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return StateFault(error, "file " + where + " is no regular file");
  }
  if (!SafelyOwned(info)) {
    close(fd);
    return StateFault(error, "file " + where + " may be written by others than its owner");
  }
  if (info.st_size > maxLength) {
    close(fd);
    return StateFault(error,
                      "file " + where + " is larger than " + std::to_string(maxLength) + " bytes");
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first because close may change errno.
      int cause = errno;
      close(fd);
      return StateFault(error, "file " + where + " cannot be read: " + std::strerror(cause));
    }
    if (got == 0) break;
    data.append(buffer, static_cast<size_t>(got));
    // The file may have grown since fstat, so the bound is checked again after each piece.
    if (static_cast<long long>(data.size()) > maxLength) {
      close(fd);
      return StateFault(
          error, "file " + where + " is larger than " + std::to_string(maxLength) + " bytes");
    }
  }
  close(fd);
  exists = true;
  return TUF_OK;
}

// Writes data to a new version of name and commits it: alone (file and
// directory synced) or into batch (file synced, directory left to batch).
static int WriteState(const TufState& state, const std::string& name, const std::string& data,
                      AtomicBatch* batch, TufError& error) {
  AtomicFile file;
  std::string where = state.path + "/" + name;
  int cause = AtomicFileBeginAt(file, state.dir, name, 0644);
  // Sets the mode exactly, whatever the umask took from it at creation.
  if (cause == 0 && fchmod(file.fd, 0644) != 0) cause = errno;
  size_t done = 0;
  // write may take only part of the data, so done advances by what was taken. Empty data skips the
  // loop and commits an empty file.
  while (cause == 0 && done < data.size()) {
    ssize_t wrote = write(file.fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0)
      cause = errno;
    else
      done += static_cast<size_t>(wrote);
  }
  // After any fault the commit is skipped, so name keeps its old version.
  if (cause == 0)
    cause = batch != nullptr ? AtomicFileCommitBatched(file, *batch) : AtomicFileCommit(file);
  if (cause != 0)
    return StateFault(error, "file " + where + " cannot be written: " + std::strerror(cause));
  return TUF_OK;
}

int TufStateWrite(const TufState& state, const std::string& name, const std::string& data,
                  TufError& error) {
  return WriteState(state, name, data, nullptr, error);
}

int TufStateWriteBatched(const TufState& state, const std::string& name, const std::string& data,
                         AtomicBatch& batch, TufError& error) {
  return WriteState(state, name, data, &batch, error);
}

int TufStateRemove(const TufState& state, const std::string& name, TufError& error) {
  if (unlinkat(state.dir, name.c_str(), 0) != 0 && errno != ENOENT)
    return StateFault(
        error, "file " + state.path + "/" + name + " cannot be removed: " + std::strerror(errno));
  return TUF_OK;
}

int TufStateSync(const TufState& state, AtomicBatch& batch, TufError& error) {
  // The batch holds a descriptor of this directory once it holds a write;
  // without one, the directory is synced here for the removals.
  bool held = !batch.directories.empty();
  int cause = AtomicBatchSync(batch);
  // The directory is synced even when the batch failed, but the batch's error is the one reported.
  if (!held && fsync(state.dir) != 0 && cause == 0) cause = errno;
  if (cause != 0)
    return StateFault(error, state.path + " cannot be made durable: " + std::strerror(cause));
  return TUF_OK;
}
