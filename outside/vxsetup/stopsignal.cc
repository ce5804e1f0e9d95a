/*
 * Keeps the first stop signal in a flag that the program polls between steps and finally acts on.
 */
#include "outside/vxsetup/stopsignal.h"

#include <signal.h>

static volatile sig_atomic_t caught = 0;

static void Remember(int signo) {
  if (caught == 0) caught = signo;
}

void CatchStopSignals() {
  struct sigaction remember = {};
  remember.sa_handler = Remember;
  sigemptyset(&remember.sa_mask);
  // Lets interrupted system calls that can be restarted resume instead of failing with EINTR.
  remember.sa_flags = SA_RESTART;
  sigaction(SIGINT, &remember, nullptr);
  sigaction(SIGTERM, &remember, nullptr);
}

int StopSignal() { return caught; }

void EndByStopSignal() {
  int signo = caught;
  if (signo == 0) return;
  // With the default action back, raise ends the process; otherwise Remember would simply run
  // again.
  signal(signo, SIG_DFL);
  raise(signo);
}
