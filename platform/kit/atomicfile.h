// A file replaced whole or not at all.  The new contents go to a temporary
// beside the target, created new (exclusive, never through a link) under a
// short name of fixed length; a commit syncs it, renames it onto the target
// and syncs the directory.  Any failure, and a version dropped without a
// commit, removes the temporary and leaves the target as it was.
//
//   AtomicFile file;
//   if (int error = AtomicFileBegin(file, path, 0666)) ...;   // errno value
//   write(file.fd, ...) or fwrite(..., AtomicFileStream(file));
//   if (int error = AtomicFileCommit(file)) ...;              // target untouched
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Temporaries are named ".vx-" + 12 lower-case hex digits + ".tmp": 20 bytes
// whatever the target is called, so that every name a directory can hold
// can be written.
#define ATOMICFILE_TEMP_LENGTH 20

struct AtomicFile {
  int fd = -1;         // the temporary, open for writing
  int directory = -1;  // the directory of target and temporary
  std::string name;    // the target's name in directory
  char temporary[ATOMICFILE_TEMP_LENGTH + 1] = {};
  FILE* stream = nullptr;      // see AtomicFileStream
  bool ownsDirectory = false;  // directory was opened by AtomicFileBegin
  bool unnamed = false;        // the temporary has no name (AtomicFileBeginNew)

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // discards a version that was not committed
};

// Begins a new version of path.  mode: the permission bits of the new file,
// less the umask, as open(2) gives them (fchmod file.fd for exact ones).
// Returns 0, or an errno value: the directory cannot be opened, path names
// a directory (EISDIR), or no temporary can be created there.
int AtomicFileBegin(AtomicFile& file, const std::string& path, unsigned mode);
// The same for name inside the open directory descriptor dir, which the
// caller keeps open until the commit or discard (to write below a directory
// reached without following links).
int AtomicFileBeginAt(AtomicFile& file, int dir, const std::string& name, unsigned mode);

// The same for a target that is not there yet: the new version has no
// name at all (O_TMPFILE) until its commit links it in under path, one
// change of the directory instead of a temporary's creation and rename,
// and a version dropped or killed leaves nothing.  Where the system
// cannot, as AtomicFileBegin.  A target that appeared meanwhile is
// replaced whole at the commit all the same.
int AtomicFileBeginNew(AtomicFile& file, const std::string& path, unsigned mode);

// A stdio stream on the temporary, owned by file: the commit flushes and
// closes it, a discard closes it.  Null when it cannot be made.
FILE* AtomicFileStream(AtomicFile& file);

// Puts the new version in place: flush, fsync, rename onto the target (the
// entry under that name is replaced; a link there is replaced, its target
// never written), fsync the directory.  0, or an errno value; a failure
// before the rename removes the temporary and leaves the target untouched,
// a failed directory sync leaves the new version in place but not assured
// durable.
int AtomicFileCommit(AtomicFile& file);

// Many files at once, their directories synced once per batch instead of
// once per file: each batched commit syncs its file and renames it into
// place; none of them counts as durable until AtomicBatchSync returns 0.
//
//   AtomicBatch batch;
//   for (...) { AtomicFileBegin(file, ...); write ...; AtomicFileCommitBatched(file, batch); }
//   if (int error = AtomicBatchSync(batch)) ...;   // not assured durable
//
// With deferFileSyncs the files' own syncs are owed as well: a batched
// commit hands the file's data to writeback and renames it without waiting,
// and the file is durable only once SyncDirectoryFiles of its directory
// returned 0.  For files written into a directory that nothing relies on
// until that sync (a staging directory), so that many files wait for the
// disk together instead of one after another.
struct AtomicBatch {
  std::vector<int> directories;  // one open descriptor per directory renamed into
  int error = 0;                 // the first failure of a batched commit
  bool deferFileSyncs = false;

  AtomicBatch() = default;
  AtomicBatch(const AtomicBatch&) = delete;
  AtomicBatch& operator=(const AtomicBatch&) = delete;
  ~AtomicBatch();  // closes the directories, syncing none of them
};

// AtomicFileCommit without the directory sync, which batch owes instead.
// 0, or an errno value as AtomicFileCommit gives it.
int AtomicFileCommitBatched(AtomicFile& file, AtomicBatch& batch);
// Syncs every directory of the batch once and empties it.  0 when they all
// are synced and every batched commit succeeded, else the first errno.
int AtomicBatchSync(AtomicBatch& batch);

// Makes the entries of the directory at path durable (fsync), for renames
// done without an atomic file.  0, or an errno value.
int SyncDirectory(const std::string& path);

// Makes the data of every regular file directly in the directory at path
// durable, several files at a time, and then the directory's entries: the
// sync that batched commits with deferFileSyncs owe.  0, or the first
// errno value.
int SyncDirectoryFiles(const std::string& path);

// Hands a file's data to writeback a MiB at a time while it is written,
// so that the sync before its commit waits for the last piece only.  A
// hint: that sync still covers the whole file and reports any fault.
struct WritebackPacer {
  int fd = -1;            // the file being written; -1: no hints
  long long written = 0;  // bytes written to it so far
  long long handed = 0;   // of those, handed to writeback
  void Wrote(size_t bytes);
};

// Drops the new version: the temporary is removed.  Safe to call at any
// time, also after a commit or twice.
void AtomicFileDiscard(AtomicFile& file);

// True for a name of the form AtomicFile gives its temporaries, so that the
// leftovers of a process killed before its commit can be recognised.  This
// is the one rule every cleanup of the kit uses: only a name it accepts is
// a temporary the kit may remove.
bool IsAtomicFileTemporary(const char* name);
