#include "platform/kit/kitlock.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kit/kitpath.h"
#include "platform/kit/settings.h"

namespace {

const mode_t kLockMode = 0660;
// A lock in a directory of its owner's own is the owner's alone: a file
// that others could open would let them hold up the owner's runs.
const mode_t kOwnLockMode = 0600;
const int kMaxWaitSeconds = 86400;

thread_local KitLockResult lastResult = KITLOCK_TAKEN;
thread_local std::string lastCause;

int commandLineWait = -1;

KitLockResult Refuse(KitLockResult result, const std::string& text, std::string& cause) {
  cause = text;
  lastResult = result;
  lastCause = text;
  return result;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return "gid " + std::to_string(gid);
}

// Whether the user belongs to the group, as primary group or as member.
bool InGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  struct passwd user;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  if (user.pw_gid == gid) return true;
  std::vector<char> groupBuffer(65536);
  struct group entry;
  struct group* group = nullptr;
  if (getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &group) != 0 ||
      group == nullptr)
    return false;
  for (char** member = group->gr_mem; *member; ++member)
    if (std::strcmp(*member, user.pw_name) == 0) return true;
  return false;
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why an entry at a lock's name is not a lock file the kit made, or empty
// when it is one.  own: a lock in a directory of its owner's own, made by
// that owner with kOwnLockMode.
std::string NotAKitLock(const struct stat& st, const struct stat& directory, bool own) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (!S_ISREG(st.st_mode)) return "a socket";
  if (st.st_nlink != 1) return "a file of " + std::to_string(st.st_nlink) + " links";
  if (own) {
    if ((st.st_mode & 07777) != kOwnLockMode)
      return "a file of mode " + Octal(st.st_mode) + ", not " + Octal(kOwnLockMode);
    if (st.st_uid != directory.st_uid) return "a file of user " + UserName(st.st_uid);
    return std::string();
  }
  if ((st.st_mode & 07777) != kLockMode)
    return "a file of mode " + Octal(st.st_mode) + ", not " + Octal(kLockMode);
  if (st.st_gid != directory.st_gid)
    return "a file of group " + GroupName(st.st_gid) + ", not " + GroupName(directory.st_gid);
  if (st.st_uid != 0 && st.st_uid != directory.st_uid && st.st_uid != geteuid() &&
      !InGroup(st.st_uid, directory.st_gid))
    return "a file of user " + UserName(st.st_uid);
  return std::string();
}

// The missing directory of the kit's own (not one named by VXKIT_LOCK_DIR),
// made with its parents.  /run/vxkit belongs to root and the group vxkit
// when that group exists.
void MakeKitLockDirectory(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  if (mkdir(path.c_str(), 0775) != 0) return;
  chmod(path.c_str(), 0775);  // whatever the umask
  if (geteuid() == 0) {
    std::vector<char> buffer(65536);
    struct group entry;
    struct group* group = nullptr;
    if (getgrnam_r("vxkit", &entry, buffer.data(), buffer.size(), &group) == 0 && group != nullptr)
      chown(path.c_str(), 0, group->gr_gid);
    else
      chmod(path.c_str(), 0755);
  }
}

// The lock directory, opened and checked; -1 with the refusal made.
int OpenLockDirectory(struct stat& st, KitLockResult& result, std::string& cause) {
  const char* named = std::getenv("VXKIT_LOCK_DIR");
  bool own = !(named && *named);
  std::string path = own ? KitPath(KIT_LOCKDIR) : named;
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT && own && (path != "/run/vxkit" || geteuid() == 0)) {
    MakeKitLockDirectory(path);
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      result = Refuse(KITLOCK_UNUSABLE, path + " is not a lock directory the kit made", cause);
    } else if (error == EACCES) {
      result = Refuse(KITLOCK_UNUSABLE,
                      "the kit's locks in " + path + " are for root and the group vxkit only; " +
                          UserName(geteuid()) + " may not use them",
                      cause);
    } else {
      result =
          Refuse(KITLOCK_FAILED,
                 "cannot open the lock directory " + path + ": " + std::strerror(error), cause);
    }
    return -1;
  }
  std::string fault;
  if (fstat(fd, &st) != 0)
    fault = std::strerror(errno);
  else if (st.st_uid != 0 && st.st_uid != geteuid())
    fault = "it belongs to " + UserName(st.st_uid) + ", not to root";
  else if ((st.st_mode & S_IWOTH) != 0)
    fault = "every user may write to it";
  if (!fault.empty()) {
    close(fd);
    result =
        Refuse(KITLOCK_UNUSABLE, path + " is not a lock directory the kit made: " + fault, cause);
    return -1;
  }
  if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    int error = errno;
    close(fd);
    if (error == EACCES || error == EPERM)
      result = Refuse(KITLOCK_UNUSABLE,
                      "the kit's locks in " + path + " are for root and the group " +
                          GroupName(st.st_gid) + " only; " + UserName(geteuid()) + " is in neither",
                      cause);
    else
      result = Refuse(KITLOCK_FAILED,
                      "cannot use the lock directory " + path + ": " + std::strerror(error), cause);
    return -1;
  }
  return fd;
}

// One printable field of a holder's record, as the holder wrote it.
std::string Field(const std::string& record, const char* key) {
  std::string prefix = std::string(key) + "=";
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos) end = record.size();
    if (record.compare(at, prefix.size(), prefix) == 0) {
      std::string value;
      for (size_t i = at + prefix.size(); i < end && value.size() < 64; ++i) {
        unsigned char c = static_cast<unsigned char>(record[i]);
        value.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
      }
      return value;
    }
    at = end + 1;
  }
  return std::string();
}

// "vxfix (pid 812, user root) since 2026-12-25 14:02:11 UTC", from the
// record in the holder's lock file.
std::string Holder(int fd) {
  char buffer[512];
  ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  std::string record(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  std::string pid = Field(record, "pid");
  if (pid.empty()) return "a run that has not yet recorded itself";
  return Field(record, "program") + " (pid " + pid + ", user " + Field(record, "user") +
         ") since " + Field(record, "since");
}

void WriteHolder(int fd) {
  char since[64] = "";
  time_t now = time(nullptr);
  struct tm utc;
  if (gmtime_r(&now, &utc) != nullptr) strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::string record = "pid=" + std::to_string(getpid()) + "\nuser=" + UserName(geteuid()) +
                       "\nprogram=" + program_invocation_short_name + "\nsince=" + since + "\n";
  // A file made for this take is empty and is not truncated: on ext4 a
  // truncation to nothing has the file's data written out when it is
  // closed, and the holder's close after its unlink would wait for that
  // write (about a millisecond per take).  Only a record left by an
  // earlier holder is cut.
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_size != 0 && ftruncate(fd, 0) != 0)) return;
  ssize_t written = pwrite(fd, record.data(), record.size(), 0);
  (void)written;  // a record that cannot be written leaves the lock sound
}

void WakeUp(int) {}

// The kit's own wake-up signal: a timer sends it to the waiting thread so
// that a blocking flock returns with EINTR at the deadline.
int WakeSignal() {
  static std::once_flag installed;
  static int signal = SIGRTMIN + 6;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_handler = WakeUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait must end
    sigaction(signal, &action, nullptr);
  });
  return signal;
}

// Waits on the lock itself until it is taken (0) or the deadline passes
// (EWOULDBLOCK), else errno.  The timer repeats, so that a signal that came
// just before flock began waiting is followed by another.
int WaitForLock(int fd, std::chrono::steady_clock::time_point deadline) {
  int signal = WakeSignal();
  sigset_t wake, previous;
  sigemptyset(&wake);
  sigaddset(&wake, signal);
  pthread_sigmask(SIG_UNBLOCK, &wake, &previous);
  struct sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
  event._sigev_un._tid = gettid();
  timer_t timer;
  int rc = 0;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    rc = errno;
  } else {
    auto left = deadline - std::chrono::steady_clock::now();
    long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    if (nanoseconds < 1) nanoseconds = 1;
    struct itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    when.it_interval.tv_nsec = 20 * 1000 * 1000;
    timer_settime(timer, 0, &when, nullptr);
    for (;;) {
      if (flock(fd, LOCK_EX) == 0) break;
      if (errno != EINTR) {
        rc = errno;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        rc = EWOULDBLOCK;
        break;
      }
    }
    timer_delete(timer);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return rc;
}

enum Opened { OPENED, GONE, REFUSED };

// Opens the lock file at its name, or makes it: never through a link, never
// an entry the kit did not make, and never blocking on what is there.
Opened OpenLockFile(int directory, const struct stat& dirStat, bool own, const std::string& path,
                    const std::string& file, int& fd, KitLockResult& result, std::string& cause) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  struct stat before;
  if (fstatat(directory, file.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      result = Refuse(KITLOCK_FAILED,
                      "cannot examine the lock " + path + ": " + std::strerror(errno), cause);
      return REFUSED;
    }
    // Made whole and only then given the lock's name, so that no other run
    // ever sees it with the umask's mode or the creator's group and takes it
    // for a planted file: without a name at all where the file system has
    // unnamed files, so that a run killed meanwhile leaves nothing behind,
    // else under a name of this thread's own.
    const mode_t mode = own ? kOwnLockMode : kLockMode;
    std::string fresh;
    fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
      fresh = "." + file + "." + std::to_string(gettid()) + ".new";
      unlinkat(directory, fresh.c_str(), 0);  // left by a killed run of this id
      fd = openat(directory, fresh.c_str(), flags | O_CREAT | O_EXCL, mode);
    }
    if (fd < 0) {
      result = Refuse(KITLOCK_FAILED, "cannot make the lock " + path + ": " + std::strerror(errno),
                      cause);
      return REFUSED;
    }
    struct stat made;
    if (!own && fstat(fd, &made) == 0 && made.st_gid != dirStat.st_gid) {
      int changed = fchown(fd, static_cast<uid_t>(-1), dirStat.st_gid);
      (void)changed;  // a group that cannot be given shows in the check below
    }
    fchmod(fd, mode);  // whatever the umask
    int named;
    if (fresh.empty()) {
      char self[64];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      named = linkat(AT_FDCWD, self, directory, file.c_str(), AT_SYMLINK_FOLLOW);
    } else {
      named = renameat2(directory, fresh.c_str(), directory, file.c_str(), RENAME_NOREPLACE);
    }
    if (named != 0) {
      int error = errno;
      if (!fresh.empty()) unlinkat(directory, fresh.c_str(), 0);
      close(fd);
      fd = -1;
      if (error == EEXIST) return GONE;  // made by another run just now
      result = Refuse(KITLOCK_FAILED, "cannot make the lock " + path + ": " + std::strerror(error),
                      cause);
      return REFUSED;
    }
  } else {
    if (before.st_nlink == 0) return GONE;  // removed while it was looked at
    std::string fault = NotAKitLock(before, dirStat, own);
    if (!fault.empty()) {
      result =
          Refuse(KITLOCK_UNUSABLE, path + " is not a lock the kit made: it is " + fault, cause);
      return REFUSED;
    }
    fd = openat(directory, file.c_str(), flags);
    if (fd < 0) {
      if (errno == ENOENT) return GONE;  // removed by its holder just now
      result = Refuse(KITLOCK_FAILED, "cannot open the lock " + path + ": " + std::strerror(errno),
                      cause);
      return REFUSED;
    }
  }
  struct stat held;
  bool examined = fstat(fd, &held) == 0;
  if (examined && held.st_nlink == 0) {
    close(fd);  // removed by its holder since it was opened
    fd = -1;
    return GONE;
  }
  std::string fault = examined ? NotAKitLock(held, dirStat, own) : std::strerror(errno);
  if (!fault.empty()) {
    close(fd);
    fd = -1;
    result = Refuse(KITLOCK_UNUSABLE, path + " is not a lock the kit made: it is " + fault, cause);
    return REFUSED;
  }
  return OPENED;
}

// Whether the name still leads to the file that fd holds: a holder removes
// its file when it lets go, and a run that locked the removed file must not
// hold "the" lock beside one that made the name anew.
bool StillNamed(int directory, const std::string& file, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 &&
         fstatat(directory, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string KitLockDirectory() {
  const char* named = std::getenv("VXKIT_LOCK_DIR");
  return named && *named ? std::string(named) : KitPath(KIT_LOCKDIR);
}

namespace {

bool BadLockName(const std::string& file) {
  return file.empty() || file.find('/') != std::string::npos || file == "." || file == "..";
}

// Takes the lock file in the open directory (closed here unless the lock
// is taken, when the lock keeps it).
KitLockResult TakeLockIn(int directory, const struct stat& dirStat, bool own,
                         const std::string& path, const std::string& file, int waitSeconds,
                         KitLock& lock, std::string& cause) {
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start;
  bool waitKnown = false;
  KitLockResult result = KITLOCK_FAILED;

  // A name removed or made between two steps is tried again; that many
  // turns in a row means runs that keep taking it, which is a held lock.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int fd = -1;
    Opened opened = OpenLockFile(directory, dirStat, own, path, file, fd, result, cause);
    if (opened == GONE) continue;
    if (opened == REFUSED) {
      close(directory);
      return result;
    }
    int rc = flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (rc == EWOULDBLOCK && !waitKnown) {
      // The setting is read only by a run that meets a held lock.
      if (waitSeconds == KITLOCK_WAIT_SETTING) waitSeconds = KitLockWait();
      if (waitSeconds < 0) waitSeconds = 0;
      if (waitSeconds > kMaxWaitSeconds) waitSeconds = kMaxWaitSeconds;
      deadline = start + std::chrono::seconds(waitSeconds);
      waitKnown = true;
    }
    if (rc == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline)
      rc = WaitForLock(fd, deadline);
    if (rc == 0 && StillNamed(directory, file, fd)) {
      WriteHolder(fd);
      lock.directory = directory;
      lock.fd = fd;
      lock.file = file;
      return KITLOCK_TAKEN;
    }
    if (rc == 0) {
      close(fd);
      continue;
    }
    std::string holder = rc == EWOULDBLOCK ? Holder(fd) : std::string();
    close(fd);
    close(directory);
    if (rc != EWOULDBLOCK)
      return Refuse(KITLOCK_FAILED, "cannot lock " + path + ": " + std::strerror(rc), cause);
    std::string waited =
        waitSeconds > 0 ? " (waited " + std::to_string(waitSeconds) + " s)" : std::string();
    return Refuse(KITLOCK_HELD, path + " is held by " + holder + waited, cause);
  }
  close(directory);
  return Refuse(KITLOCK_HELD, path + " is taken and let go by other runs without pause", cause);
}

}  // namespace

KitLockResult TakeKitLock(const std::string& file, int waitSeconds, KitLock& lock,
                          std::string& cause) {
  lastResult = KITLOCK_TAKEN;
  lastCause.clear();
  cause.clear();
  if (BadLockName(file)) return Refuse(KITLOCK_FAILED, "invalid lock name " + file, cause);
  struct stat dirStat;
  KitLockResult result = KITLOCK_FAILED;
  int directory = OpenLockDirectory(dirStat, result, cause);
  if (directory < 0) return result;
  return TakeLockIn(directory, dirStat, false, KitLockDirectory() + "/" + file, file, waitSeconds,
                    lock, cause);
}

KitLockResult TakeOwnDirectoryLock(int directory, const std::string& directoryPath,
                                   const std::string& file, int waitSeconds, KitLock& lock,
                                   std::string& cause) {
  lastResult = KITLOCK_TAKEN;
  lastCause.clear();
  cause.clear();
  if (BadLockName(file)) return Refuse(KITLOCK_FAILED, "invalid lock name " + file, cause);
  const std::string path = directoryPath + "/" + file;
  int own = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (own < 0)
    return Refuse(KITLOCK_FAILED, "cannot lock " + path + ": " + std::strerror(errno), cause);
  struct stat dirStat;
  if (fstat(own, &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    close(own);
    return Refuse(KITLOCK_FAILED, "cannot lock " + path + ": " + directoryPath + " is no directory",
                  cause);
  }
  return TakeLockIn(own, dirStat, true, path, file, waitSeconds, lock, cause);
}

void ReleaseKitLock(KitLock& lock) {
  if (lock.fd < 0) return;
  if (StillNamed(lock.directory, lock.file, lock.fd))
    unlinkat(lock.directory, lock.file.c_str(), 0);
  close(lock.fd);
  close(lock.directory);
  lock.fd = -1;
  lock.directory = -1;
  lock.file.clear();
}

bool KitLockNameForDirectory(const std::string& kind, const std::string& path, std::string& file) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  int rc = fstat(fd, &st);
  int error = errno;
  close(fd);
  if (rc != 0) {
    errno = error;
    return false;
  }
  char key[64];
  std::snprintf(key, sizeof key, "-%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  file = kind + key;
  return true;
}

int KitLockWait() {
  if (commandLineWait >= 0) return commandLineWait;
  return static_cast<int>(KitSettingNumber("LockWait", 0, 0, kMaxWaitSeconds));
}

void SetKitLockWait(int seconds) {
  commandLineWait = seconds;
  setenv("LockWait", std::to_string(seconds).c_str(), 1);
}

bool ParseWaitOption(int argc, char** argv, int* index, std::string& error) {
  const char* argument = argv[*index];
  const char* value = nullptr;
  if (std::strcmp(argument, "--wait") == 0) {
    if (*index + 1 >= argc) {
      error = "--wait needs a number of seconds";
      return true;
    }
    value = argv[++*index];
  } else if (std::strncmp(argument, "--wait=", 7) == 0) {
    value = argument + 7;
  } else {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(value, &end, 10);
  if (*value == '\0' || *end != '\0' || errno != 0 || seconds < 0 || seconds > kMaxWaitSeconds ||
      !(*value >= '0' && *value <= '9')) {
    error = std::string("--wait takes a whole number of seconds from 0 to 86400, not \"") + value +
            "\"";
    return true;
  }
  error.clear();
  SetKitLockWait(static_cast<int>(seconds));
  return true;
}

KitLockResult LastKitLockRefusal(std::string& cause) {
  cause = lastCause;
  return lastResult;
}
