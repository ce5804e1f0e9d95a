#include "internet/staging.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/dos/file.h"
#include "platform/dos/find.h"
#include "platform/dos/thread.h"
#include "platform/kit/atomicfile.h"
#include "platform/kit/ownedentry.h"

static const char kLocalSeparator = '/';
// Where the working directory's own files wait while the new ones move in.
static const char kStagingOld[] = "old/";

static std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

static std::string WithSeparator(const char* directory) {
  std::string path = directory;
  if (path.empty() || path.back() != kLocalSeparator) path += kLocalSeparator;
  return path;
}

// Every entry of directory (ending in the separator) but "." and "..",
// hidden ones and subdirectories included; isDirectory tells which.
struct Entry {
  std::string name;
  bool isDirectory;
};
static std::vector<Entry> EntriesOf(const std::string& directory) {
  std::vector<Entry> entries;
  HDIR search = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  APIRET rc =
      DosFindFirst((directory + "*.*").c_str(), &search,
                   FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED,
                   &found, sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR && count == 1) {
    if (std::strcmp(found.achName, ".") != 0 && std::strcmp(found.achName, "..") != 0)
      entries.push_back({found.achName, (found.attrFile & FILE_DIRECTORY) != 0});
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  if (search != HDIR_CREATE) DosFindClose(search);
  return entries;
}

// The directory that holds path: its text up to the last separator (the
// root for a path directly below it), empty for the current directory.
static std::string Parent(std::string path) {
  while (path.size() > 1 && path.back() == kLocalSeparator) path.pop_back();
  size_t last = path.rfind(kLocalSeparator);
  if (last == std::string::npos) return std::string();
  return path.substr(0, last == 0 ? 1 : last + 1);
}

static void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool CreateStaging(const char* workingDirectory, Staging& staging) {
  return CreateStagingIn(Parent(workingDirectory), staging);
}

bool CreateStagingIn(const std::string& parent, Staging& staging) {
  // A kill may leave one behind; only its own process could still use it.
  std::string listed = parent.empty() ? std::string() : WithSeparator(parent.c_str());
  for (const Entry& entry : EntriesOf(listed))
    if (IsLeftOverOwnedEntry(entry.name.c_str(), STAGING_PREFIX)) RemoveTree(listed + entry.name);

  staging.root = CreateOwnedDirectory(parent, STAGING_PREFIX);
  if (staging.root.empty()) return false;
  staging.files = WithSeparator(staging.root.c_str()) + STAGING_NEW;
  if (DosCreateDir(staging.files.c_str(), nullptr) != NO_ERROR) {
    RemoveStaging(staging);
    return false;
  }
  return true;
}

std::vector<std::string> StagedNames(const Staging& staging) {
  std::vector<std::string> names;
  for (const Entry& entry : EntriesOf(staging.files)) names.push_back(entry.name);
  return names;
}

// One rename done, to be undone when a later step fails.
struct Move {
  std::string from, to;
};

static bool MoveEntry(const std::string& from, const std::string& to, std::vector<Move>& done) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  done.push_back({from, to});
  return true;
}

int ApplyStaging(const Staging& staging, const char* workingDirectory,
                 const std::vector<std::string>& fetched,
                 const std::vector<std::string>& replaceable) {
  std::string target = WithSeparator(workingDirectory);
  std::set<std::string> brought;
  for (const std::string& name : fetched) brought.insert(Lower(name));
  for (const std::string& name : replaceable) brought.insert(Lower(name));
  std::vector<Entry> present = EntriesOf(target);
  for (const Entry& entry : present)
    if (entry.isDirectory || brought.count(Lower(entry.name)) == 0) return STAGING_REFUSED;

  // The fetched files are made durable before the first of them takes a
  // name in the working directory (fetch.h leaves their syncs to us).
  if (!staging.filesSynced && SyncDirectoryFiles(staging.files) != 0) return STAGING_FAILED;
  std::string old = WithSeparator(staging.root.c_str()) + kStagingOld;
  if (!present.empty() && DosCreateDir(old.c_str(), nullptr) != NO_ERROR) return STAGING_FAILED;
  // The working directory's files step aside first, so that a name in
  // another letter case than the new file's does not stay beside it.
  std::vector<Move> done;
  int result = STAGING_APPLIED;
  for (const Entry& entry : present) {
    if (DosThreadStopped()) result = STAGING_STOPPED;
    if (result != STAGING_APPLIED) break;
    if (!MoveEntry(target + entry.name, old + entry.name, done)) result = STAGING_FAILED;
  }
  for (const std::string& name : StagedNames(staging)) {
    if (DosThreadStopped()) result = STAGING_STOPPED;
    if (result != STAGING_APPLIED) break;
    if (!MoveEntry(staging.files + name, target + name, done)) result = STAGING_FAILED;
  }
  // One sync for every file moved in: they count only once it is done.
  if (result == STAGING_APPLIED && SyncDirectory(target) != 0) result = STAGING_FAILED;
  if (result != STAGING_APPLIED)
    for (auto move = done.rbegin(); move != done.rend(); ++move)
      std::rename(move->to.c_str(), move->from.c_str());
  return result;
}

int PutStagingInPlace(Staging& staging, const char* directory) {
  namespace fs = std::filesystem;
  std::string target = directory;
  while (target.size() > 1 && target.back() == kLocalSeparator) target.pop_back();
  std::string files = staging.files;
  files.pop_back();  // the separator
  std::error_code error;
  fs::file_status existing = fs::symlink_status(target, error);
  // The staged directory was made as the caller makes one (0777 less the
  // umask); an existing directory's permissions stay.
  if (fs::is_directory(existing)) {
    fs::permissions(files, existing.permissions(), error);
    if (error) return error.value();
  }
  // Every staged file and entry is durable before the directory takes
  // its name (fetch.h leaves the files' syncs to us).
  if (int failed = staging.filesSynced ? SyncDirectory(files) : SyncDirectoryFiles(files))
    return failed;
  // rename(2) replaces an empty directory, and only an empty one.
  fs::rename(files, target, error);
  if (error) return error.value() == EEXIST ? ENOTEMPTY : error.value();
  std::string parent = Parent(target);
  return SyncDirectory(parent.empty() ? "." : parent);
}

void RemoveStaging(Staging& staging) {
  if (!staging.root.empty()) RemoveTree(staging.root);
  staging.root.clear();
  staging.files.clear();
}
