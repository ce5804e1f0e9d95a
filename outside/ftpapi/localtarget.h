// A local file written beside its target through the kit's atomic file and
// put in place, synced, only when complete, so that a transfer that fails
// or is stopped leaves the target as it was: no partial file ever stands
// under the target's name, and a committed one survives a power loss.
#pragma once

#include <cstdio>
#include <string>

#include "platform/kit/atomicfile.h"

struct LocalTarget {
  AtomicFile version;
  FILE* file = nullptr;  // open for writing between Open and Commit
  int error = 0;         // errno of the last failure of Open or Commit

  LocalTarget() = default;
  LocalTarget(const LocalTarget&) = delete;
  LocalTarget& operator=(const LocalTarget&) = delete;
  ~LocalTarget() { Discard(); }

  // Creates the temporary beside path (new, never through a link), with
  // the mode of an existing target; with append, a copy of the target's
  // content comes first.  With unnamed, a target not there yet is begun
  // as a version without a name (AtomicFileBeginNew).  False when path
  // names a directory or the temporary cannot be made.
  bool Open(const std::string& path, bool append, bool unnamed = false);
  // Flushes, syncs and puts the temporary in place of the target.  False
  // (and the target untouched) when a write or the replace failed.  With
  // batch, the directory's sync is left to it (AtomicBatchSync).
  bool Commit(AtomicBatch* batch = nullptr);
  // Closes and removes the temporary; the target is untouched.
  void Discard();
};
