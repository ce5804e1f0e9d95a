#include "platform/kit/childsignals.h"

#include <signal.h>

#include <atomic>

static std::atomic<int> target{0};
static std::atomic<int> caught{0};
static struct sigaction savedInt, savedTerm, savedPipe;
static bool active = false;

static void PassOn(int signo) {
  int expected = 0;
  caught.compare_exchange_strong(expected, signo);
  int pid = target.load();
  if (pid > 0) kill(pid, signo);
}

void BeginChildSignals() {
  caught = 0;
  target = 0;
  signal(SIGHUP, SIG_IGN);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction pass = {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigaction(SIGINT, &pass, &savedInt);
  sigaction(SIGTERM, &pass, &savedTerm);
  active = true;
}

void SetChildSignalTarget(int pid) {
  target = pid;
  int pending = caught.load();
  if (pid > 0 && pending != 0) kill(pid, pending);
}

int CaughtSignal() { return caught.load(); }

void EndChildSignals() {
  if (!active) return;
  target = 0;
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  active = false;
}
