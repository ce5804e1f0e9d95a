#include "platform/dos/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/kit/exitstatus.h"

void DosExit(ULONG action, ULONG ulResult) {
  // A thread started by DosCreateThread unwinds on pthread_exit, which
  // takes it out of the thread list as its return would.
  if (action == EXIT_THREAD && gettid() != getpid()) pthread_exit(nullptr);
  // The process ends: with EXIT_PROCESS, or when the main thread ends.
  std::fflush(nullptr);
  std::exit(ExitStatusFor(static_cast<long>(static_cast<LONG>(ulResult))));
}
