/*
 * Counts the CPUs in the affinity mask, capped by jobs; one when the mask cannot be read.
 */
#include "outside/pkzip/cores.h"

#include <sched.h>

unsigned WorkerCount(size_t jobs) {
  cpu_set_t set;
  unsigned cores = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (cores < 1) cores = 1;
  if (jobs < cores) cores = jobs < 1 ? 1 : static_cast<unsigned>(jobs);
  return cores;
}
