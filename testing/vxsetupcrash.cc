// The durable steps of vxsetup's test build: with VXSETUP_CRASH_AT=N the
// process kills itself with SIGKILL at its Nth durable step, so that tests
// can cut an apply or a restore off at each point in turn.  Only the test
// build links this; the installed vxsetup has no such hook.
#include <signal.h>

#include <cstdlib>

#include "outside/vxsetup/durablestep.h"

namespace {
long crashAt = 0;
long stepsDone = 0;
}  // namespace

void DurableStepsBegin() {
  const char* value = std::getenv("VXSETUP_CRASH_AT");
  crashAt = value ? std::atol(value) : 0;
  stepsDone = 0;
}

void DurableStep() {
  if (crashAt > 0 && ++stepsDone == crashAt) raise(SIGKILL);
}
