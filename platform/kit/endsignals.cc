#include "platform/kit/endsignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex step;   // held by a caller's step and by the ending
std::mutex named;  // guards directory
std::string directory;

sigset_t endSet;  // the signals waited for, fixed before the thread starts

// The three signals, but one that the run was started with ignored (a
// hang-up under nohup) stays ignored.
sigset_t EndSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now = {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

// Removes the tree; a thread of the run may still create an entry in it
// while it goes, so it is walked again until it is gone.  Once a directory
// is removed nothing can be created in it any more.
void RemoveTree(const std::string& path) {
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::remove_all(path, error);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
  }
}

void* WaitForEnd(void*) {
  int signal = 0;
  while (sigwait(&endSet, &signal) != 0) {
  }
  step.lock();  // never released: the process ends here
  std::string path;
  {
    std::lock_guard<std::mutex> hold(named);
    path = directory;
  }
  if (!path.empty()) RemoveTree(path);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  return nullptr;
}

}  // namespace

bool BeginEndSignals() {
  endSet = EndSet();
  sigset_t set = endSet;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, WaitForEnd, nullptr) != 0) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return false;
  }
  pthread_detach(waiter);
  // A run that ends while a signal is being handled (its work failed as
  // the directory went) waits here to be ended by the signal: its exit
  // status never hides the signal, and the removal is never cut short.
  std::atexit([] { step.lock(); });
  return true;
}

void SetEndSignalDirectory(const std::string& path) {
  std::lock_guard<std::mutex> hold(named);
  directory = path;
}

void HoldEndSignals() { step.lock(); }
void ReleaseEndSignals() { step.unlock(); }
