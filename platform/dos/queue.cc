// Queues of the Control Program.  Elements live in the process that created
// the queue; the name is held machine-wide, for every user, session and
// runtime directory, by an exclusive flock on a lock file named after the
// queue in the machine's lock directory ($VXKIT_LOCK_DIR, else /run/lock
// when any user may create files there, else /tmp).  The lock goes when the
// holder closes the queue or dies, so a crashed holder never blocks the
// name.  Lock files are opened close-on-exec: a child session never
// inherits a queue.
#include "platform/dos/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dos/memory.h"
#include "platform/dos/thread.h"

namespace {

struct Element {
  REQUESTDATA request;
  ULONG cbData;
  PVOID data;  // from DosAllocMem; owned by the queue until read
  BYTE priority;
};

struct Queue {
  std::string name;      // upper case, as compared
  std::string lockFile;  // in the lock directory
  int lockDirFd = -1;
  int lockFd = -1;
  ULONG order = QUE_FIFO;
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<Element> elements;
  bool closed = false;
};

std::mutex registryLock;
std::map<HQUEUE, std::shared_ptr<Queue>>& Queues() {
  static std::map<HQUEUE, std::shared_ptr<Queue>> queues;
  return queues;
}
HQUEUE nextHandle = 1;

std::shared_ptr<Queue> Find(HQUEUE hq) {
  std::lock_guard<std::mutex> guard(registryLock);
  auto found = Queues().find(hq);
  return found == Queues().end() ? nullptr : found->second;
}

// Queue names are compared without regard to case, as OS/2 compares them.
std::string Canonical(const char* name) {
  std::string upper;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper.push_back(c);
  }
  return upper;
}

bool ValidName(const std::string& name) {
  static const char prefix[] = "\\QUEUES\\";
  if (name.size() <= sizeof prefix - 1 || name.size() >= CCHMAXPATH) return false;
  if (name.compare(0, sizeof prefix - 1, prefix) != 0) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// A directory in which another user cannot replace a lock file: owned by
// root or by this user, and sticky when others may write to it.
bool SafeLockDirectory(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  return true;
}

// The machine's lock directory, opened.  /run/lock serves only when every
// user may create files there (world-writable and sticky), so that every
// user of the machine decides alike; else /tmp, which always is.
int OpenLockDirectory() {
  const char* named = std::getenv("VXKIT_LOCK_DIR");
  std::string directory = "/tmp";
  struct stat st;
  if (named && *named) {
    directory = named;
  } else if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) &&
             (st.st_mode & (S_IWOTH | S_ISVTX)) == (S_IWOTH | S_ISVTX)) {
    directory = "/run/lock";
  }
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !SafeLockDirectory(st)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The lock file's name: the queue name with every character outside
// [A-Z0-9._-] written as %XX, so that no name reaches outside the directory.
std::string LockFileName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string file;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      file.push_back(static_cast<char>(c));
    } else {
      file.push_back('%');
      file.push_back(hex[c >> 4]);
      file.push_back(hex[c & 15]);
    }
  }
  return file;
}

// Opens the lock file without following a link and without blocking.  A
// file this process creates is readable by every user whatever the umask,
// since flock needs only a read descriptor; a file that exists is opened
// for reading only, whoever created it.  -1 with errno when it cannot be.
int OpenLockFile(int directory, const std::string& file) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = openat(directory, file.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    fchmod(fd, 0644);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return openat(directory, file.c_str(), flags);
}

// Takes the name machine-wide.  A holder removes its lock file when it lets
// go; a taker that locked a file which was removed meanwhile tries again, so
// two holders never hold the same name through different files.  A name
// whose lock file cannot be taken over (a link, a FIFO, a file that this
// user may not open) counts as held: nothing is followed or waited for.
APIRET TakeName(int directory, const std::string& file, int& fdOut) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenLockFile(directory, file);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed by its holder just now
      return (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO)
                 ? ERROR_QUE_DUPLICATE
                 : ERROR_QUE_NO_MEMORY;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return ERROR_QUE_DUPLICATE;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? ERROR_QUE_DUPLICATE : ERROR_QUE_NO_MEMORY;
    }
    if (fstatat(directory, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fdOut = fd;
      return NO_ERROR;
    }
    close(fd);
  }
  return ERROR_QUE_DUPLICATE;
}

// Removes the lock file while still holding it, so that nobody locks it by
// its name afterwards, then lets go.  In a sticky directory only the file's
// owner may remove it; a file that stays is simply taken by the next holder.
void ReleaseName(Queue& queue) {
  if (queue.lockFd < 0) return;
  struct stat held, named;
  if (fstat(queue.lockFd, &held) == 0 &&
      fstatat(queue.lockDirFd, queue.lockFile.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlinkat(queue.lockDirFd, queue.lockFile.c_str(), 0);
  close(queue.lockFd);
  close(queue.lockDirFd);
  queue.lockFd = -1;
  queue.lockDirFd = -1;
}

}  // namespace

APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName) {
  if (phq == nullptr || pszName == nullptr) return ERROR_INVALID_PARAMETER;
  ULONG order = priority & 3;
  if (order > QUE_PRIORITY) return ERROR_INVALID_PARAMETER;
  std::string name = Canonical(pszName);
  if (!ValidName(name)) return ERROR_QUE_INVALID_NAME;

  auto queue = std::make_shared<Queue>();
  queue->name = name;
  queue->order = order;
  std::lock_guard<std::mutex> guard(registryLock);
  for (auto& entry : Queues())
    if (entry.second->name == name) return ERROR_QUE_DUPLICATE;
  int directory = OpenLockDirectory();
  if (directory < 0) return ERROR_QUE_NO_MEMORY;
  queue->lockFile = "vxkit-queue-" + LockFileName(name) + ".lock";
  APIRET rc = TakeName(directory, queue->lockFile, queue->lockFd);
  if (rc != NO_ERROR) {
    close(directory);
    return rc;
  }
  queue->lockDirFd = directory;
  HQUEUE hq = nextHandle++;
  Queues()[hq] = queue;
  *phq = hq;
  return NO_ERROR;
}

APIRET DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName) {
  if (phq == nullptr || pszName == nullptr) return ERROR_INVALID_PARAMETER;
  std::string name = Canonical(pszName);
  if (!ValidName(name)) return ERROR_QUE_INVALID_NAME;
  std::lock_guard<std::mutex> guard(registryLock);
  for (auto& entry : Queues()) {
    if (entry.second->name != name) continue;
    *phq = entry.first;
    if (ppid != nullptr) *ppid = static_cast<PID>(getpid());
    return NO_ERROR;
  }
  return ERROR_QUE_NAME_NOT_EXIST;
}

APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element,
                    BOOL32 wait, PBYTE ppriority, ULONG_PTR hsem) {
  if (pRequest == nullptr || pcbData == nullptr || ppbuf == nullptr) return ERROR_INVALID_PARAMETER;
  if (element != 0) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Queue> queue = Find(hq);
  if (!queue) return ERROR_QUE_INVALID_HANDLE;

  std::unique_lock<std::mutex> guard(queue->lock);
  while (queue->elements.empty() && !queue->closed) {
    if (wait == DCWW_NOWAIT) return ERROR_QUE_EMPTY;
    // A stopped thread ends at its next check; a wait is one.
    if (DosThreadStopped()) return ERROR_INTERRUPT;
    queue->arrived.wait_for(guard, std::chrono::milliseconds(100));
  }
  if (queue->closed) return ERROR_QUE_INVALID_HANDLE;
  Element first = queue->elements.front();
  queue->elements.pop_front();
  *pRequest = first.request;
  *pcbData = first.cbData;
  *ppbuf = first.data;
  if (ppriority != nullptr) *ppriority = first.priority;
  return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority) {
  if (cbData != 0 && pbData == nullptr) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Queue> queue = Find(hq);
  if (!queue) return ERROR_QUE_INVALID_HANDLE;
  // The reader gets a copy of its own, which it releases with DosFreeMem;
  // the writer keeps its buffer.
  PVOID copy = nullptr;
  if (DosAllocMem(&copy, cbData ? cbData : 1, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
    return ERROR_QUE_NO_MEMORY;
  if (cbData != 0) std::memcpy(copy, pbData, cbData);
  Element item{{static_cast<PID>(getpid()), request},
               cbData,
               copy,
               static_cast<BYTE>(priority > 15 ? 15 : priority)};

  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->closed) {
    DosFreeMem(copy);
    return ERROR_QUE_INVALID_HANDLE;
  }
  if (queue->order == QUE_LIFO) {
    queue->elements.push_front(item);
  } else if (queue->order == QUE_PRIORITY) {
    // Higher priority first; equal priorities in the order written.
    auto at = queue->elements.begin();
    while (at != queue->elements.end() && at->priority >= item.priority) ++at;
    queue->elements.insert(at, item);
  } else {
    queue->elements.push_back(item);
  }
  queue->arrived.notify_all();
  return NO_ERROR;
}

APIRET DosCloseQueue(HQUEUE hq) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = Queues().find(hq);
    if (found == Queues().end()) return ERROR_QUE_INVALID_HANDLE;
    queue = found->second;
    Queues().erase(found);
    // Released under the registry lock, so that a DosCreateQueue of the same
    // name in this process sees either the old queue or a free name.
    ReleaseName(*queue);
  }
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->closed = true;
  for (Element& left : queue->elements) DosFreeMem(left.data);
  queue->elements.clear();
  queue->arrived.notify_all();
  return NO_ERROR;
}
