/*
 * Writes a file through a temporary version: Open starts it and, for append, copies the old
 * content in, the caller writes to file, and Commit or Discard ends it. Open discards whatever an
 * earlier use left, so one object can serve several files in turn.
 */
#include "outside/ftpapi/localtarget.h"

#include <sys/stat.h>

#include <cerrno>

void LocalTarget::Discard() {
  AtomicFileDiscard(version);
  file = nullptr;
}

bool LocalTarget::Open(const std::string& path, bool append, bool unnamed) {
  Discard();
  error = 0;
  if (path.empty() || path.back() == '/') {
    error = EINVAL;
    return false;
  }
  // Mode 0666 less the umask, as a file the caller created itself; an
  // existing target's mode stays.
  if (int failed = unnamed && !append ? AtomicFileBeginNew(version, path, 0666)
                                      : AtomicFileBegin(version, path, 0666)) {
    error = failed;
    return false;
  }
  struct stat existing;
  // fchmod is not subject to the umask, so the target's mode carries over exactly, set-id and
  // sticky bits included.
  if (stat(path.c_str(), &existing) == 0) fchmod(version.fd, existing.st_mode & 07777);
  file = AtomicFileStream(version);
  if (file == nullptr) {
    error = errno ? errno : ENOMEM;
    Discard();
    return false;
  }
  if (append) {
    // A target that does not exist yet adds nothing, and the append starts empty.
    if (FILE* old = std::fopen(path.c_str(), "rb")) {
      char buffer[65536];
      std::size_t got;
      bool ok = true;
      while (ok && (got = std::fread(buffer, 1, sizeof buffer, old)) > 0)
        ok = std::fwrite(buffer, 1, got, file) == got;
      if (!ok) error = errno ? errno : EIO;
      if (ok && std::ferror(old)) {
        ok = false;
        error = EIO;
      }
      std::fclose(old);
      if (!ok) {
        Discard();
        return false;
      }
    }
  }
  return true;
}

bool LocalTarget::Commit(AtomicBatch* batch) {
  file = nullptr;  // closed by the commit
  error = batch != nullptr ? AtomicFileCommitBatched(version, *batch) : AtomicFileCommit(version);
  AtomicFileDiscard(version);
  return error == 0;
}
