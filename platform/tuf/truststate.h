// The trust state of one repository: a directory that holds the metadata
// the client trusts under non-versioned names (root.json, timestamp.json,
// snapshot.json, targets.json, ROLE.json).  Only a directory and files
// that no one but their owner (this user or root) can write are used, and
// every file is replaced whole through the kit's atomic file, so that an
// interrupted write leaves the old trusted version or the new one.
#pragma once

#include <string>

#include "platform/kit/atomicfile.h"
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

// Replaces name with data (mode 0644), whole or not at all, and durably.
int TufStateWrite(const TufState& state, const std::string& name, const std::string& data,
                  TufError& error);
// The same, with the directory's sync owed to batch: the new file is whole
// (its data synced before the rename), but until TufStateSync returns
// TUF_OK a power loss may leave either it or the version it replaced.
int TufStateWriteBatched(const TufState& state, const std::string& name, const std::string& data,
                         AtomicBatch& batch, TufError& error);

// Removes name; no file of that name is no fault.  The removal is durable
// once the next TufStateSync or TufStateWrite returns.
int TufStateRemove(const TufState& state, const std::string& name, TufError& error);

// Makes every change made to the state so far durable with one sync of its
// directory: the renames of batch's writes and any removal.  TUF_E_STATE
// when a batched write or the sync failed.
int TufStateSync(const TufState& state, AtomicBatch& batch, TufError& error);
