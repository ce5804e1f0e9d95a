// The trust state of one repository: a directory that holds the metadata
// the client trusts under non-versioned names (root.json, timestamp.json,
// snapshot.json, targets.json, ROLE.json).  Only a directory and files
// that no one but their owner (this user or root) can write are used, and
// every file is replaced whole through the kit's atomic file, so that an
// interrupted write leaves the old trusted version.
#pragma once

#include <string>

#include "platform/tuf/error.h"

struct TufState {
  int dir = -1;      // the directory, open
  std::string path;  // for messages
  TufState() = default;
  TufState(const TufState&) = delete;
  TufState& operator=(const TufState&) = delete;
  ~TufState();
};

// Opens the directory path (made with its missing parents, mode 0755, when
// create and it is absent).
// TUF_E_STATE when it is missing, no directory, or writable by others than
// its owner, or its owner is neither this user nor root.
int TufStateOpen(TufState& state, const std::string& path, bool create, TufError& error);

// The file name in the state, at most maxLength bytes.  TUF_OK with exists
// false when there is none; TUF_E_STATE when it is no regular file, is
// writable by others than its owner, or cannot be read.
int TufStateRead(const TufState& state, const std::string& name, long long maxLength,
                 std::string& data, bool& exists, TufError& error);

// Replaces name with data (mode 0644), whole or not at all.
int TufStateWrite(const TufState& state, const std::string& name, const std::string& data,
                  TufError& error);

// Removes name; no file of that name is no fault.
int TufStateRemove(const TufState& state, const std::string& name, TufError& error);
