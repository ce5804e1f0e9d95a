// The durable steps of vxsetup's test build: with VXSETUP_CRASH_AT=N the
// process kills itself with SIGKILL at its Nth durable step, so that tests
// can cut an apply or a restore off at each point in turn; with
// VXSETUP_STOP_AT=N it stops itself (SIGSTOP) there, so that a test can act
// while a request is under way and then let it go on.  Only the test build
// links this; the installed vxsetup has no such hook.
#include <signal.h>

#include <cstdlib>

#include "outside/vxsetup/durablestep.h"

namespace {
long crashAt = 0;
long stopAt = 0;
long stepsDone = 0;

long StepFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::atol(value) : 0;
}
}  // namespace

void DurableStepsBegin() {
  crashAt = StepFrom("VXSETUP_CRASH_AT");
  stopAt = StepFrom("VXSETUP_STOP_AT");
  stepsDone = 0;
}

void DurableStep() {
  ++stepsDone;
  if (stepsDone == crashAt) raise(SIGKILL);
  if (stepsDone == stopAt) raise(SIGSTOP);
}
