// Threads of the Control Program on POSIX threads.  Every thread started by
// DosCreateThread has a record with its id and its stopped flag; the record
// lives as long as the thread and is listed while the thread runs, so that
// DosKillThread finds exactly the threads that are still running.  Stopping
// is cooperative: the flag is set and the thread sees it at its next check,
// so it is never cut off while it holds a lock.
#include "platform/dos/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

const ULONG kMinimumStack = 1024 * 1024;

struct ThreadRecord {
  TID tid = 0;
  PFNTHREAD pfn = nullptr;
  ULONG_PTR param = 0;
  std::atomic<bool> stopped{false};
};

std::mutex registryLock;
// Told whenever a thread is unlisted (DosWaitThreadEnd).  Never destroyed,
// like the list below: a detached thread may still end while the process
// exits and its statics go.
std::condition_variable& ThreadEnded() {
  static auto* ended = new std::condition_variable;
  return *ended;
}
// Running threads started by DosCreateThread, by id.
std::map<TID, std::shared_ptr<ThreadRecord>>& Running() {
  static auto* running = new std::map<TID, std::shared_ptr<ThreadRecord>>;
  return *running;
}
// Ids are handed out once each, so a late DosKillThread on an ended thread
// never stops a newer one.
TID nextTid = 2;
// Threads not started here (other than the main thread) get an id on their
// first question, from the same counter.
thread_local TID ownTid = 0;
thread_local ThreadRecord* ownRecord = nullptr;
// The same record, shared with the messages the thread posts (see
// DosThreadStopFlag).
thread_local std::shared_ptr<ThreadRecord> ownShared;

bool IsMainThread() { return gettid() == getpid(); }

TID TakeTid() {
  std::lock_guard<std::mutex> guard(registryLock);
  return nextTid++;
}

// Takes the thread out of the list; its record goes with the last holder.
void Unlist(TID tid) {
  {
    std::lock_guard<std::mutex> guard(registryLock);
    Running().erase(tid);
  }
  ThreadEnded().notify_all();
}

// Unlists the thread however it ends: by returning, or by DosExit, whose
// pthread_exit unwinds the stack and so runs this destructor too.
struct ListedWhileRunning {
  TID tid;
  ~ListedWhileRunning() { Unlist(tid); }
};

void* ThreadStart(void* argument) {
  // The record is listed before the thread starts; hold it here as well.
  std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(argument));
  delete static_cast<std::shared_ptr<ThreadRecord>*>(argument);
  ownTid = record->tid;
  ownRecord = record.get();
  ownShared = record;
  ListedWhileRunning listed{record->tid};
  record->pfn(record->param);
  return nullptr;
}

}  // namespace

APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack) {
  if (pfn == nullptr) return ERROR_INVALID_PARAMETER;
  auto record = std::make_shared<ThreadRecord>();
  record->pfn = pfn;
  record->param = param;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  size_t stack = cbStack < kMinimumStack ? kMinimumStack : cbStack;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) stack = (stack + page - 1) / page * page;
  pthread_attr_setstacksize(&attributes, stack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);

  auto* handOver = new std::shared_ptr<ThreadRecord>(record);
  pthread_t thread;
  int failed;
  {
    // The lock keeps the new thread from unlisting itself before it is
    // listed, however soon it ends.
    std::lock_guard<std::mutex> guard(registryLock);
    record->tid = nextTid++;
    Running()[record->tid] = record;
    failed = pthread_create(&thread, &attributes, ThreadStart, handOver);
    if (failed != 0) Running().erase(record->tid);
  }
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete handOver;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (ptid != nullptr) *ptid = record->tid;
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  std::lock_guard<std::mutex> guard(registryLock);
  auto found = Running().find(tid);
  if (found == Running().end()) return ERROR_INVALID_THREADID;
  found->second->stopped = true;
  return NO_ERROR;
}

bool DosWaitThreadEnd(TID tid, ULONG milliseconds) {
  std::unique_lock<std::mutex> guard(registryLock);
  return ThreadEnded().wait_for(guard, std::chrono::milliseconds(milliseconds),
                                [tid] { return Running().count(tid) == 0; });
}

TID DosQueryThreadId() {
  if (ownTid != 0) return ownTid;
  ownTid = IsMainThread() ? 1 : TakeTid();
  return ownTid;
}

bool DosThreadStopped() { return ownRecord != nullptr && ownRecord->stopped.load(); }

std::shared_ptr<const std::atomic<bool>> DosThreadStopFlag() {
  if (!ownShared) return nullptr;
  return std::shared_ptr<const std::atomic<bool>>(ownShared, &ownShared->stopped);
}

extern "C" __attribute__((visibility("default"))) int VxThreadStopped(void) {
  return DosThreadStopped() ? 1 : 0;
}
