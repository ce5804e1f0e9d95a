#include "platform/dos/memory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

// Every live object, so that DosFreeMem refuses what it did not hand out
// instead of corrupting the heap.
static std::mutex liveLock;
static std::unordered_set<void*>& LiveObjects() {
  static std::unordered_set<void*> live;
  return live;
}

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  if (ppb == nullptr || cb == 0) return ERROR_INVALID_PARAMETER;
  void* block = std::calloc(1, cb);
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::lock_guard<std::mutex> guard(liveLock);
  LiveObjects().insert(block);
  *ppb = block;
  return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb) {
  if (pb == nullptr) return ERROR_INVALID_ADDRESS;
  {
    std::lock_guard<std::mutex> guard(liveLock);
    if (LiveObjects().erase(pb) == 0) return ERROR_INVALID_ADDRESS;
  }
  std::free(pb);
  return NO_ERROR;
}
