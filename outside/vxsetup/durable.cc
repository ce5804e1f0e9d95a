#include "outside/vxsetup/durable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "outside/vxsetup/beneath.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"
#include "platform/kit/atomicfile.h"

namespace {

// Copies the contents of in to out, region by region (holes stay holes, so
// a sparse file costs no more space than it takes), then in's permission
// bits and, with keepTime, its modification time.  in's offset is left as
// it is.  Syncing is the caller's.
bool CopyOpenFile(int in, const struct stat& st, int out, bool keepTime, int& error) {
  bool ok = true;
  static char buffer[1 << 20];
  off_t start = 0, end = 0;
  for (off_t from = 0; ok && NextDataRegion(in, from, st.st_size, start, end); from = end) {
    for (off_t at = start; ok && at < end;) {
      size_t want = static_cast<size_t>(std::min<off_t>(end - at, sizeof buffer));
      ssize_t n = pread(in, buffer, want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A file that shrank under the copy ends where it ends now.
        if (n < 0) ok = false;
        end = at;
        break;
      }
      for (ssize_t done = 0; ok && done < n;) {
        ssize_t written = pwrite(out, buffer + done, static_cast<size_t>(n - done), at + done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
          ok = false;
        else
          done += written;
      }
      at += n;
    }
  }
  if (ok) ok = ftruncate(out, st.st_size) == 0;
  if (ok) ok = fchmod(out, st.st_mode & 07777) == 0;
  if (ok && keepTime) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  if (!ok) error = errno ? errno : EIO;
  return ok;
}

}  // namespace

void SyncDirectory(int dir) { fsync(dir); }

bool NextDataRegion(int fd, off_t from, off_t size, off_t& start, off_t& end) {
  if (from >= size) return false;
  start = lseek(fd, from, SEEK_DATA);
  if (start < 0) {
    // ENXIO: only a hole is left.  Any other error: the file system cannot
    // say, and the rest is read as data.
    if (errno == ENXIO) return false;
    start = from;
    end = size;
    return true;
  }
  if (start >= size) return false;
  end = lseek(fd, start, SEEK_HOLE);
  if (end < 0 || end > size) end = size;
  return true;
}

bool CopyFileBeneath(int from, const std::string& fromRelative, int to,
                     const std::string& toRelative, bool keepTime, int& error) {
  struct stat st;
  int in = OpenFileBeneath(from, fromRelative, st, error);
  if (in < 0) return false;
  int dir = OpenDirectoryBeneath(to, ParentOf(toRelative), true, error);
  if (dir < 0) {
    close(in);
    return false;
  }
  std::string name = NameOf(toRelative);
  int out = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = out >= 0;
  if (!ok) error = errno;
  if (ok) ok = CopyOpenFile(in, st, out, keepTime, error);
  if (ok && fsync(out) != 0) {
    ok = false;
    error = errno;
  }
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (out >= 0 && !ok) unlinkat(dir, name.c_str(), 0);
  if (ok) SyncDirectory(dir);
  close(dir);
  close(in);
  return ok;
}

bool MakeParents(int base, const std::string& relative, int& error) {
  int dir = OpenDirectoryBeneath(base, ParentOf(relative), true, error);
  if (dir < 0) return false;
  close(dir);
  return true;
}

bool InstallFile(int in, const struct stat& st, int product, const std::string& relative,
                 int& error) {
  int dir = OpenDirectoryBeneath(product, ParentOf(relative), false, error);
  if (dir < 0) return false;
  AtomicFile file;
  error = AtomicFileBeginAt(file, dir, NameOf(relative), 0600);
  bool ok = error == 0 && CopyOpenFile(in, st, file.fd, true, error);
  if (ok) {
    DurableStep();
    error = AtomicFileCommit(file);
    ok = error == 0;
  }
  AtomicFileDiscard(file);  // before its directory is closed
  close(dir);
  if (ok) DurableStep();
  return ok;
}

void RemoveTemporaries(int dir) {
  int listed = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    return;
  }
  rewinddir(listing);  // the copy shares its position with dir
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(listing))
    if (IsAtomicFileTemporary(entry->d_name)) leftovers.push_back(entry->d_name);
  closedir(listing);
  for (const std::string& name : leftovers) unlinkat(dir, name.c_str(), 0);
}
