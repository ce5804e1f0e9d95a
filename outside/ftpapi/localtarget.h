// A local file written beside its target and renamed onto it only when
// complete, so that a transfer that fails or is stopped leaves the target
// as it was: no partial file ever stands under the target's name.
#pragma once

#include <cstdio>
#include <string>

struct LocalTarget {
  std::string target;
  std::string temporary;
  FILE* file = nullptr;  // open for writing between Open and Commit

  LocalTarget() = default;
  LocalTarget(const LocalTarget&) = delete;
  LocalTarget& operator=(const LocalTarget&) = delete;
  ~LocalTarget() { Discard(); }

  // Creates the temporary beside path (new, never through a link), with
  // the mode of an existing target; with append, a copy of the target's
  // content comes first.  False when path names a directory or the
  // temporary cannot be made.
  bool Open(const std::string& path, bool append);
  // Flushes and renames the temporary onto the target.  False (and the
  // target untouched) when a write or the rename failed.
  bool Commit();
  // Closes and removes the temporary; the target is untouched.
  void Discard();
};
