/*
 * Forwards SIGINT and SIGTERM to a child and sends SIGKILL when the grace runs out. The handlers
 * learn the child's pid and the grace from atomics that the ordinary code sets. BeginChildSignals
 * comes first, SetChildSignalTarget once the pid is known, and EndChildSignals last.
 */
#include "platform/kit/childsignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

static std::atomic<int> target{0};
static std::atomic<int> caught{0};
static std::atomic<unsigned> grace{CHILD_SIGNAL_GRACE_SECONDS};
static std::atomic<bool> armed{false};
static struct sigaction savedInt, savedTerm, savedPipe, savedAlarm;
static bool active = false;

// The child's process group, or the child alone when it leads none.  Only
// calls that are safe in a signal handler.
static void SignalChild(int pid, int signo) {
  int saved = errno;
  if (kill(-pid, signo) != 0) kill(pid, signo);
  errno = saved;
}

// The first signal starts the bounded wait; the alarm kills what is left.
static void PassOnTo(int pid, int signo) {
  SignalChild(pid, signo);
  // Only the first signal sets the alarm, so repeated ones cannot put off the kill.
  if (!armed.exchange(true)) alarm(grace.load());
}

static void PassOn(int signo) {
  int expected = 0;
  caught.compare_exchange_strong(expected, signo);
  int pid = target.load();
  if (pid > 0) PassOnTo(pid, signo);
}

static void GraceOver(int) {
  int pid = target.load();
  if (pid > 0) SignalChild(pid, SIGKILL);
}

void BeginChildSignals(unsigned graceSeconds) {
  caught = 0;
  target = 0;
  armed = false;
  // alarm(0) would cancel instead of arming, so zero becomes one second.
  grace = graceSeconds > 0 ? graceSeconds : 1;
  signal(SIGHUP, SIG_IGN);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction pass = {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  struct sigaction over = pass;
  over.sa_handler = GraceOver;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigaction(SIGINT, &pass, &savedInt);
  sigaction(SIGTERM, &pass, &savedTerm);
  sigaction(SIGALRM, &over, &savedAlarm);
  active = true;
}

void SetChildSignalTarget(int pid) {
  // Stored before caught is read: a signal in between is passed on by the handler, perhaps twice,
  // but not lost.
  target = pid;
  int pending = caught.load();
  if (pid > 0 && pending != 0) PassOnTo(pid, pending);
}

bool ChildSignalsActive() { return active; }

int CaughtSignal() { return caught.load(); }

void EndChildSignals() {
  if (!active) return;
  // Cancelled before SIGALRM gets its old action back, which by default would end the process.
  alarm(0);
  target = 0;
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  sigaction(SIGALRM, &savedAlarm, nullptr);
  active = false;
}
