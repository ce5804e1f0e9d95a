/*
 * Keeps each backup as a numbered directory and records its steps in a line-based manifest that
 * can be read back after a crash. StartBackup clears leftovers, picks the number, makes the
 * directory and hands the caller a Manifest that stays open for further Append calls. ReadManifest
 * turns whole lines back into steps, and RemoveBackup renames before it deletes, so a half-deleted
 * backup has no number any more. Store and product descriptors passed in stay the caller's to
 * close.
 */
#include "outside/vxsetup/backupstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "outside/vxsetup/beneath.h"
#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"
#include "platform/kit/productbackups.h"

const char kBackupStore[] = PRODUCT_BACKUP_STORE;

namespace {

const char kManifest[] = "MANIFEST";
const char kHeader[] = "VXSETUP BACKUP 1";
const char kRemoving[] = ".removing-";

// Takes upper case only, as EncodePath writes it: "%4A" decodes to 'J', "%4a" is refused.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names in an open directory, without "." and "..".
std::vector<std::string> NamesIn(int dir) {
  std::vector<std::string> names;
  // closedir also closes the descriptor under the listing, so it runs on a duplicate and dir stays
  // open for the caller.
  int listed = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    return names;
  }
  rewinddir(listing);  // the copy shares its position with dir
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace

Manifest::~Manifest() {
  if (fd >= 0) close(fd);
}

bool Manifest::Append(const std::string& line, int& error) {
  // The newline is the last byte written, and ReadManifest takes only text that ends in one, so a
  // torn line is not read as a step.
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(fd) != 0) {
    error = errno ? errno : EIO;
    return false;
  }
  DurableStep();
  return true;
}

std::string EncodePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  // As signed values, bytes from 0x80 up would test below 0x20 and be escaped; unsigned, they pass
  // through unchanged. A newline, 0x0A, becomes "%0A".
  for (unsigned char c : path) {
    if (c == '%' || c < 0x20 || c == 0x7F) {
      text.push_back('%');
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

bool DecodePath(const std::string& text, std::string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return !path.empty();
}

std::string BackupName(long number) { return std::to_string(number); }
std::string SavedFilesName(long number) { return BackupName(number) + "/files"; }

int OpenBackupStore(int product, const std::string& productPath, bool create,
                    SetupOutcome& outcome) {
  std::string storePath = Join(productPath, kBackupStore);
  if (create) {
    // EEXIST is the ordinary case of a store made earlier. Whatever bears the name is judged by
    // the open below, which refuses a link.
    if (mkdirat(product, kBackupStore, 0700) == 0) {
      SyncDirectory(product);
    } else if (errno != EEXIST) {
      // The store could not be made: that is the cause, not what opening
      // the missing store would then say.
      FailFor(outcome, errno, "cannot create the backup store " + storePath);
      return -1;
    }
  }
  int error = 0;
  int store = OpenDirectoryBeneath(product, kBackupStore, false, error);
  if (store < 0 && !(error == ENOENT && !create))
    FailFor(outcome, error, "cannot open the backup store " + storePath);
  return store;
}

std::vector<long> ListBackups(int store) {
  std::vector<long> numbers;
  for (const std::string& name : NamesIn(store)) {
    long number = 0;
    if (ProductBackupNumber(name, &number)) numbers.push_back(number);
  }
  // Sorted as numbers, 10 comes after 2; NextBackupNumber relies on the highest being last.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool RemoveLeftovers(int store) {
  bool removed = false;
  for (const std::string& name : NamesIn(store)) {
    if (name.compare(0, sizeof kRemoving - 1, kRemoving) != 0) continue;
    int error = 0;
    // A failed removal is not reported: the entry keeps its prefix, and the next call tries it
    // again.
    RemoveTreeAt(store, name, error);
    removed = true;
  }
  return removed;
}

void DropEmptyStore(int product) {
  // AT_REMOVEDIR fails on a directory that still has entries, so a remaining backup or leftover
  // keeps the store in place.
  if (unlinkat(product, kBackupStore, AT_REMOVEDIR) == 0) SyncDirectory(product);
}

bool RemoveBackup(int product, int store, const std::string& storePath, long number,
                  SetupOutcome& outcome) {
  std::string backup = BackupName(number);
  std::string removing = kRemoving + backup;
  if (renameat(store, backup.c_str(), store, removing.c_str()) != 0) {
    FailFor(outcome, errno, "cannot remove the backup " + Join(storePath, backup));
    return false;
  }
  // The rename has to be on disk before anything is deleted, or a crash could bring back the
  // numbered name over a partly deleted tree.
  SyncDirectory(store);
  DurableStep();
  int error = 0;
  RemoveTreeAt(store, removing, error);
  DropEmptyStore(product);
  return true;
}

bool ReadManifest(int store, const std::string& storePath, long number,
                  std::vector<BackupStep>& steps, SetupOutcome& outcome, bool* finished) {
  if (finished != nullptr) *finished = false;
  std::string backup = Join(storePath, BackupName(number));
  struct stat st;
  int error = 0;
  int fd = OpenFileBeneath(store, Join(BackupName(number), kManifest), st, error);
  if (fd < 0 && error == ENOENT) {
    // Cut off before its manifest was made; the backup itself must be
    // reachable all the same.
    int dir = OpenDirectoryBeneath(store, BackupName(number), false, error);
    if (dir >= 0) {
      close(dir);
      return true;
    }
  }
  // If the directory could not be opened either, error now holds that reason instead of the
  // manifest's ENOENT.
  if (fd < 0) {
    FailFor(outcome, error, "cannot read the backup " + backup);
    return false;
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  error = errno;
  close(fd);
  if (n < 0) {
    FailFor(outcome, error, "cannot read the backup " + backup);
    return false;
  }
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string path;
    // Set anew for each whole line, so the last one decides: an "END" with another line after it
    // does not count.
    if (finished != nullptr) *finished = line == "END";
    // The header and "END" fail the test for a space at position 1. They are passed over, as are
    // unknown letters and paths that do not decode.
    if (line.size() > 2 && line[1] == ' ' && (line[0] == 'D' || line[0] == 'A' || line[0] == 'R') &&
        DecodePath(line.substr(2), path))
      steps.emplace_back(line[0], path);
  }
  return true;
}

long NextBackupNumber(int store) {
  // A number is given out again once the highest backup is dropped: without 10, backups 2 and 10
  // lead to 3, not 11. An old ".removing-3" must be gone by then, as RemoveBackup cannot rename
  // onto a directory with entries.
  RemoveLeftovers(store);
  std::vector<long> numbers = ListBackups(store);
  return numbers.empty() ? 1 : numbers.back() + 1;
}

bool StartBackup(int store, const std::string& storePath, long& number, Manifest& manifest,
                 SetupOutcome& outcome) {
  number = NextBackupNumber(store);
  std::string backup = Join(storePath, BackupName(number));
  if (mkdirat(store, BackupName(number).c_str(), 0700) != 0) {
    FailFor(outcome, errno, "cannot create the backup " + backup);
    return false;
  }
  int error = 0;
  int dir = OpenDirectoryBeneath(store, BackupName(number), false, error);
  if (dir < 0 || mkdirat(dir, "files", 0700) != 0) {
    if (dir >= 0) error = errno;
    if (dir >= 0) close(dir);
    FailFor(outcome, error, "cannot create the backup " + backup);
    return false;
  }
  SyncDirectory(store);
  // O_EXCL insists on a new manifest, and O_APPEND puts every later line at the end. The
  // descriptor belongs to manifest, whose destructor closes it on the failing paths too.
  manifest.fd =
      openat(dir, kManifest, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (manifest.fd < 0) error = errno;
  if (manifest.fd < 0 || !manifest.Append(kHeader, error)) {
    close(dir);
    FailFor(outcome, error, "cannot write the backup " + backup);
    return false;
  }
  // Append synced the manifest's contents; this syncs the names MANIFEST and files in their
  // directory.
  SyncDirectory(dir);
  close(dir);
  return true;
}
