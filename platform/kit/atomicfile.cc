/*
 * Writes new file versions into a temporary in the target's own directory and moves them over the
 * target in one step, singly or in batches. The begin calls fill an AtomicFile with a descriptor,
 * a directory and a name; CommitWithoutDirectorySync is the common path of both commits, which
 * differ in who syncs the directory. An empty temporary name means there is nothing to unlink, and
 * the begin, commit and discard code keeps that field in step with the disk. Begins and failed
 * commits go through AtomicFileDiscard, so one AtomicFile can be used again. The remaining
 * functions sync existing directories and pace writeback.
 */
#include "platform/kit/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

const char kPrefix[] = ".vx-";
const char kSuffix[] = ".tmp";
const int kDigits = ATOMICFILE_TEMP_LENGTH - (sizeof kPrefix - 1) - (sizeof kSuffix - 1);
static_assert(kDigits == 12, "12 hex digits between prefix and suffix");

// 48 bits for the name: random where the system gives them, else the
// process id, a counter and the clock, which still differ between callers.
unsigned long long NameBits() {
  unsigned long long bits = 0;
  // GRND_NONBLOCK makes the call fail rather than wait for the random pool, and a failed or short
  // read falls through to the clock mix.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return bits;
  static std::atomic<unsigned> counter{0};
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<unsigned long long>(getpid()) << 32) ^ (counter.fetch_add(1) << 20) ^
         static_cast<unsigned long long>(now.tv_nsec) ^ now.tv_sec;
}

// name needs room for ATOMICFILE_TEMP_LENGTH + 1 bytes. Digits come out lowest first: bits ending
// in 0x2f give a name starting ".vx-f2".
void MakeTemporaryName(char* name) {
  static const char hex[] = "0123456789abcdef";
  unsigned long long bits = NameBits();
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  char* digit = name + sizeof kPrefix - 1;
  for (int i = 0; i < kDigits; ++i, bits >>= 4) *digit++ = hex[bits & 15];
  std::memcpy(digit, kSuffix, sizeof kSuffix);  // with its terminating zero
}

// A directory lent through AtomicFileBeginAt is only forgotten here, not closed. A second call
// does nothing, as the descriptor is then -1.
void CloseDirectory(AtomicFile& file) {
  if (file.ownsDirectory && file.directory >= 0) close(file.directory);
  file.directory = -1;
  file.ownsDirectory = false;
}

}  // namespace

AtomicFile::~AtomicFile() { AtomicFileDiscard(*this); }

int AtomicFileBeginAt(AtomicFile& file, int dir, const std::string& name, unsigned mode) {
  // Runs before the checks, so even a refused begin drops the version that was open.
  AtomicFileDiscard(file);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return EINVAL;
  struct stat st;
  // Caught here because the rename would otherwise fail only at the commit, after all the writing.
  // A link to a directory passes, since the link itself is what gets replaced.
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return EISDIR;
  file.directory = dir;
  file.name = name;
  for (int attempt = 0; attempt < 32; ++attempt) {
    MakeTemporaryName(file.temporary);
    file.fd = openat(dir, file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode & 07777));
    if (file.fd >= 0) return 0;
    // Only a name collision is worth another try; after 32 of them the caller gets EEXIST.
    if (errno != EEXIST) break;
  }
  int error = errno;
  // After a collision this name belongs to someone else's file, so it must be cleared or a later
  // discard would unlink that file.
  file.temporary[0] = '\0';
  file.directory = -1;
  return error;
}

// Opens the directory of path; name gets the last component.  A
// descriptor, or -1 with errno.
static int OpenDirectoryOf(const std::string& path, std::string& name) {
  size_t slash = path.find_last_of('/');
  // The slash is kept so that "/x" opens "/" rather than an empty path; "a/b" opens "a/" and a
  // bare "x" opens ".".
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int AtomicFileBeginNew(AtomicFile& file, const std::string& path, unsigned mode) {
  AtomicFileDiscard(file);
  std::string name;
  // The commit links the file in through its /proc name.
  int dir = access("/proc/self/fd", X_OK) == 0 ? OpenDirectoryOf(path, name) : -1;
  struct stat st;
  // These cases go to AtomicFileBegin, which either handles an existing target or produces the
  // proper errno value.
  if (dir < 0 || name.empty() || name == "." || name == ".." ||
      fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (dir >= 0) close(dir);
    return AtomicFileBegin(file, path, mode);
  }
  // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file in later.
  file.fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
  if (file.fd < 0) {
    close(dir);
    return AtomicFileBegin(file, path, mode);
  }
  file.directory = dir;
  file.ownsDirectory = true;
  file.name = name;
  file.unnamed = true;
  return 0;
}

int AtomicFileBegin(AtomicFile& file, const std::string& path, unsigned mode) {
  AtomicFileDiscard(file);
  std::string name;
  int dir = OpenDirectoryOf(path, name);
  if (dir < 0) return errno;
  int error = AtomicFileBeginAt(file, dir, name, mode);
  // AtomicFileBeginAt treats the directory as borrowed, so until ownsDirectory is set below it has
  // to be closed here.
  if (error != 0) {
    close(dir);
    return error;
  }
  file.ownsDirectory = true;
  return 0;
}

FILE* AtomicFileStream(AtomicFile& file) {
  // The stream takes over the descriptor: from here on fclose closes both, and file.fd must not be
  // closed separately.
  if (file.stream == nullptr && file.fd >= 0) file.stream = fdopen(file.fd, "wb");
  return file.stream;
}

// Links the unnamed version open as fd in under its name: at once where
// the name is free, else under a temporary renamed over the target, which
// a named version would have replaced.  0 or an errno value.
static int LinkInPlace(AtomicFile& file, int fd) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, file.directory, file.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // linkat does not replace an existing entry, so a taken name needs the detour through a
  // temporary and a rename.
  if (errno != EEXIST) return errno;
  for (int attempt = 0;; ++attempt) {
    MakeTemporaryName(file.temporary);
    if (linkat(AT_FDCWD, self, file.directory, file.temporary, AT_SYMLINK_FOLLOW) == 0) break;
    int error = errno;
    file.temporary[0] = '\0';
    if (error != EEXIST || attempt == 31) return error;
  }
  if (renameat(file.directory, file.temporary, file.directory, file.name.c_str()) != 0)
    return errno;  // the discard removes the temporary
  file.temporary[0] = '\0';
  return 0;
}

// Syncs (or, with deferSync, only starts the writeback of) and renames;
// the directory sync is left to the caller.
static int CommitWithoutDirectorySync(AtomicFile& file, bool deferSync = false) {
  if (file.fd < 0) return EBADF;
  int error = 0;
  // ferror catches a write that failed earlier, which a successful last flush would not show.
  if (file.stream != nullptr && (std::fflush(file.stream) != 0 || std::ferror(file.stream)))
    error = errno ? errno : EIO;
  // A hint only: the owed sync waits for the data and reports its faults.
  if (error == 0 && deferSync) sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (error == 0 && !deferSync && fsync(file.fd) != 0) error = errno;
  // An unnamed version is linked in through a descriptor kept past the close.
  int unnamed = file.unnamed && error == 0 ? fcntl(file.fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (file.unnamed && error == 0 && unnamed < 0) error = errno;
  // Closing comes before the rename so that an error reported by the close still leaves the target
  // untouched.
  int closed = file.stream != nullptr ? std::fclose(file.stream) : close(file.fd);
  if (closed != 0 && error == 0) error = errno ? errno : EIO;
  file.stream = nullptr;
  file.fd = -1;
  if (error == 0 && file.unnamed)
    error = LinkInPlace(file, unnamed);
  else if (error == 0 &&
           renameat(file.directory, file.temporary, file.directory, file.name.c_str()) != 0)
    error = errno;
  if (unnamed >= 0) close(unnamed);
  if (error != 0) {
    // Also closes an owned directory, so callers must not sync file.directory after a failure.
    AtomicFileDiscard(file);
    return error;
  }
  file.temporary[0] = '\0';
  return 0;
}

int AtomicFileCommit(AtomicFile& file) {
  int error = CommitWithoutDirectorySync(file);
  if (error != 0) return error;
  if (fsync(file.directory) != 0) error = errno;
  CloseDirectory(file);
  return error;
}

AtomicBatch::~AtomicBatch() {
  for (int dir : directories) close(dir);
}

// Whether batch holds a descriptor of the same directory as dir.
static bool HoldsDirectory(const AtomicBatch& batch, int dir) {
  struct stat wanted;
  // A failed fstat counts as not held; at worst the directory is kept and synced twice.
  if (fstat(dir, &wanted) != 0) return false;
  for (int held : batch.directories) {
    struct stat st;
    // Each AtomicFileBegin opens its own descriptor, so numbers can't be compared; device and
    // inode identify the directory.
    if (fstat(held, &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
      return true;
  }
  return false;
}

int AtomicFileCommitBatched(AtomicFile& file, AtomicBatch& batch) {
  int error = CommitWithoutDirectorySync(file, batch.deferFileSyncs);
  if (error == 0 && !HoldsDirectory(batch, file.directory)) {
    // The batch needs its own copy because file's descriptor is closed below, or belongs to the
    // caller.
    int copy = fcntl(file.directory, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0)
      batch.directories.push_back(copy);
    else if (fsync(file.directory) != 0)  // no descriptor to keep: synced now
      error = errno;
  }
  CloseDirectory(file);
  if (error != 0 && batch.error == 0) batch.error = error;
  return error;
}

int AtomicBatchSync(AtomicBatch& batch) {
  int error = batch.error;
  for (int dir : batch.directories) {
    // A failure does not stop the loop: the other directories are still synced and closed, and the
    // first error is kept.
    if (fsync(dir) != 0 && error == 0) error = errno;
    close(dir);
  }
  batch.directories.clear();
  batch.error = 0;
  return error;
}

int SyncDirectory(const std::string& path) {
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = fsync(dir) == 0 ? 0 : errno;
  close(dir);
  return error;
}

// Most files SyncDirectoryFiles syncs at once: the disk takes their
// writes and journal commits together, far sooner than one after another.
static const unsigned kParallelSyncs = 32;

int SyncDirectoryFiles(const std::string& path) {
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  std::vector<std::string> names;
  int error = 0;
  // closedir closes the descriptor it was given, while dir is still needed for openat and the last
  // fsync.
  int listed = dup(dir);
  DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    error = errno ? errno : EIO;
    if (listed >= 0) close(listed);
  } else {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (dirent* entry = readdir(entries)) {
      struct stat st;
      // Some file systems don't report a type, and then the entry is examined without following
      // links.
      if (entry->d_type == DT_REG ||
          (entry->d_type == DT_UNKNOWN &&
           fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)))
        names.emplace_back(entry->d_name);
    }
    if (errno != 0) error = errno;
    closedir(entries);
  }
  std::atomic<std::size_t> next{0};
  std::atomic<int> firstError{0};
  auto syncSome = [&] {
    // Each fetch_add hands out one index, so no two threads take the same file.
    for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
      int fd = openat(dir, names[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      int failed = fd < 0 || fdatasync(fd) != 0 ? errno : 0;
      if (fd >= 0) close(fd);
      int none = 0;
      // Stores only while firstError is still 0, so later failures don't overwrite the first.
      if (failed != 0) firstError.compare_exchange_strong(none, failed);
    }
  };
  std::vector<std::thread> helpers;
  unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(names.size(), kParallelSyncs));
  // Starts at 1 because the calling thread works too: 100 names give 31 helpers, 3 names give 2.
  for (unsigned i = 1; error == 0 && i < wanted; ++i) {
    try {
      helpers.emplace_back(syncSome);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the calling thread still syncs every file
    }
  }
  if (error == 0) syncSome();
  // The helpers use names, dir and the counters by reference, so they must end before dir is
  // closed.
  for (std::thread& helper : helpers) helper.join();
  if (error == 0) error = firstError.load();
  if (error == 0 && fsync(dir) != 0) error = errno;
  close(dir);
  return error;
}

// Bytes of a file between two writeback hints.
static const long long kWritebackStep = 1024 * 1024;

// Expects writes to follow one another from offset 0. With three writes of 400000 bytes, the third
// brings the total to 1200000, past the 1048576 step, and the whole range is handed over.
void WritebackPacer::Wrote(size_t bytes) {
  written += static_cast<long long>(bytes);
  if (fd < 0 || written - handed < kWritebackStep) return;
  sync_file_range(fd, handed, written - handed, SYNC_FILE_RANGE_WRITE);
  handed = written;
}

void AtomicFileDiscard(AtomicFile& file) {
  if (file.stream != nullptr)
    std::fclose(file.stream);
  else if (file.fd >= 0)
    close(file.fd);
  file.stream = nullptr;
  file.fd = -1;
  // Needs the directory still open, hence before CloseDirectory. After a commit the name is empty
  // and the new target is left alone.
  if (file.temporary[0] != '\0' && file.directory >= 0) unlinkat(file.directory, file.temporary, 0);
  file.temporary[0] = '\0';
  file.unnamed = false;
  CloseDirectory(file);
}

bool IsAtomicFileTemporary(const char* name) {
  // The exact length makes the fixed offsets below valid: 4 + 12 + 4 = 20.
  if (std::strlen(name) != ATOMICFILE_TEMP_LENGTH) return false;
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* digits = name + sizeof kPrefix - 1;
  for (int i = 0; i < kDigits; ++i)
    if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f')))
      return false;
  return std::strcmp(digits + kDigits, kSuffix) == 0;
}
