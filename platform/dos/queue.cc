// Queues of the Control Program.  Elements live in the process that created
// the queue; the name is held machine-wide, for every user, session and
// runtime directory, by one of the kit's locks named after the queue
// (platform/kit/kitlock.h).  The lock goes when the holder closes the queue
// or dies, so a crashed holder never blocks the name, and a child session
// never inherits it.
#include "platform/dos/queue.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dos/memory.h"
#include "platform/dos/thread.h"
#include "platform/kit/kitlock.h"

namespace {

struct Element {
  REQUESTDATA request;
  ULONG cbData;
  PVOID data;  // from DosAllocMem; owned by the queue until read
  BYTE priority;
};

struct Queue {
  std::string name;  // upper case, as compared
  KitLock held;      // the name's lock, machine-wide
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

bool HeldInThisProcess(const std::string& name) {
  for (auto& entry : Queues())
    if (entry.second->name == name) return true;
  return false;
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
  {
    std::lock_guard<std::mutex> guard(registryLock);
    if (HeldInThisProcess(name)) return ERROR_QUE_DUPLICATE;
  }
  // Taken outside the registry, since it may wait for another run; a
  // second thread of this process meets the same lock file and is refused.
  std::string cause;
  KitLockResult taken = TakeKitLock("vxkit-queue-" + LockFileName(name) + ".lock",
                                    KITLOCK_WAIT_SETTING, queue->held, cause);
  if (taken != KITLOCK_TAKEN)
    return taken == KITLOCK_HELD ? ERROR_QUE_DUPLICATE : ERROR_QUE_NO_MEMORY;
  std::lock_guard<std::mutex> guard(registryLock);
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
    ReleaseKitLock(queue->held);
  }
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->closed = true;
  for (Element& left : queue->elements) DosFreeMem(left.data);
  queue->elements.clear();
  queue->arrived.notify_all();
  return NO_ERROR;
}
