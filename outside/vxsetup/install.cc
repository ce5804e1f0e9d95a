#include "outside/vxsetup/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "outside/vxsetup/backupstore.h"
#include "outside/vxsetup/beneath.h"
#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/journal.h"
#include "outside/vxsetup/packagematch.h"
#include "outside/vxsetup/planner.h"
#include "outside/vxsetup/relpath.h"
#include "outside/vxsetup/response.h"
#include "outside/vxsetup/stopsignal.h"
#include "platform/kit/productjournal.h"

namespace {

// An open directory, closed when the object goes.
struct OpenDirectory {
  int fd = -1;
  explicit OpenDirectory(int opened) : fd(opened) {}
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  ~OpenDirectory() {
    if (fd >= 0) close(fd);
  }
};

// The product's level marker: BUNDLE.LST at its top, in any case.
bool IsLevelMarker(const std::string& relative) {
  return HasBundleList(std::vector<std::string>{relative});
}

// True when the regular file at relative below product holds exactly the
// bytes of the open file saved (status st), in the same regions, with its
// permission bits and modification time: the product file was never
// replaced.  A file whose holes lie elsewhere counts as another file.
bool AlreadyPutBack(int product, const std::string& relative, int saved, const struct stat& st) {
  struct stat current;
  int error = 0;
  int fd = OpenFileBeneath(product, relative, current, error);
  if (fd < 0) return false;
  bool same = current.st_size == st.st_size && (current.st_mode & 07777) == (st.st_mode & 07777) &&
              current.st_mtim.tv_sec == st.st_mtim.tv_sec &&
              current.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
  static char one[65536], other[65536];
  off_t start = 0, end = 0, currentStart = 0, currentEnd = 0;
  for (off_t from = 0; same && NextDataRegion(saved, from, st.st_size, start, end); from = end) {
    same = NextDataRegion(fd, from, st.st_size, currentStart, currentEnd) &&
           currentStart == start && currentEnd == end;
    for (off_t at = start; same && at < end;) {
      size_t want = static_cast<size_t>(std::min<off_t>(end - at, sizeof one));
      ssize_t a = pread(fd, one, want, at);
      ssize_t b = pread(saved, other, want, at);
      same = a > 0 && a == b && std::equal(one, one + a, other);
      at += a > 0 ? a : 0;
    }
  }
  if (same)
    same = !NextDataRegion(fd, end, st.st_size, currentStart, currentEnd) || end >= st.st_size;
  close(fd);
  return same;
}

// Puts back the saved copy of relative from backup number.  A file that
// already is its saved copy (its replacement never happened) is left as it
// is, so that an undo needs no space for it: an apply that ran out of space
// is undone on the same full disk.
bool PutBack(int product, int store, long number, const std::string& relative, int& error) {
  struct stat st;
  int in = OpenFileBeneath(store, Join(SavedFilesName(number), relative), st, error);
  if (in < 0) return false;
  bool ok = MakeParents(product, relative, error);
  if (ok) {
    OpenDirectory dir(OpenDirectoryBeneath(product, ParentOf(relative), false, error));
    ok = dir.fd >= 0;
    if (ok) RemoveTemporaries(dir.fd);
  }
  ok = ok &&
       (AlreadyPutBack(product, relative, in, st) || InstallFile(in, st, product, relative, error));
  close(in);
  return ok;
}

// Removes relative (a file, or with directory a directory) that an apply
// added.  A link is removed as the entry it is, never followed.
void TakeAway(int product, const std::string& productPath, const std::string& relative,
              bool directory, SetupOutcome& outcome) {
  std::string target = Join(productPath, relative);
  int error = 0;
  OpenDirectory dir(OpenDirectoryBeneath(product, ParentOf(relative), false, error));
  if (dir.fd < 0) {
    if (error != ENOENT) FailFor(outcome, error, "cannot remove " + target);
    return;
  }
  if (!directory) RemoveTemporaries(dir.fd);
  if (unlinkat(dir.fd, NameOf(relative).c_str(), directory ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT)
    Warn(outcome, std::string("left ") + (directory ? "the directory " : "") + target +
                      " in place: " + ErrorWords(errno));
  SyncDirectory(dir.fd);
  DurableStep();
}

// Undoes the apply recorded in backup number, newest step first, and drops
// the backup when every step was undone.  A new file reaches the product
// through a temporary beside it, so what a killed run left of temporaries
// in the directory of every file the manifest names is removed too.
void RestoreNumber(int product, const std::string& productPath, int store, long number,
                   SetupOutcome& outcome) {
  std::string storePath = Join(productPath, kBackupStore);
  std::vector<BackupStep> steps;
  if (!ReadManifest(store, storePath, number, steps, outcome)) return;
  std::reverse(steps.begin(), steps.end());
  // The level marker goes back last, as it went in last.
  std::stable_partition(steps.begin(), steps.end(),
                        [](const BackupStep& step) { return !IsLevelMarker(step.second); });
  for (auto step = steps.begin(); step != steps.end(); ++step) {
    const std::string& relative = step->second;
    int error = 0;
    switch (step->first) {
      case 'R':
        if (!PutBack(product, store, number, relative, error))
          FailFor(outcome, error, "cannot put back " + Join(productPath, relative));
        break;
      case 'A':
        TakeAway(product, productPath, relative, false, outcome);
        break;
      case 'D':
        TakeAway(product, productPath, relative, true, outcome);
        break;
    }
  }
  // A backup that could not be put back whole is kept for another try.
  if (outcome.result >= VXSETUP_BAD_REQUEST) return;
  RemoveBackup(product, store, storePath, number, outcome);
}

// The product's store and the number of its most recent backup, after
// leftovers of an interrupted removal are cleared; 0 with outcome failed
// when there is none (verb names the request in the message).
long MostRecentBackup(int product, const std::string& productPath, OpenDirectory& store,
                      const char* verb, SetupOutcome& outcome) {
  store.fd = OpenBackupStore(product, productPath, false, outcome);
  if (outcome.result >= VXSETUP_BAD_REQUEST) return 0;
  std::vector<long> numbers;
  if (store.fd >= 0) {
    bool cleared = RemoveLeftovers(store.fd);
    numbers = ListBackups(store.fd);
    if (cleared && numbers.empty()) DropEmptyStore(product);
  }
  if (numbers.empty()) {
    Fail(outcome, VXSETUP_NO_BACKUP,
         std::string("there is no backup to ") + verb + " in " + productPath);
    return 0;
  }
  // A backup is a directory that vxsetup made, never a link to one.
  int error = 0;
  OpenDirectory backup(OpenDirectoryBeneath(store.fd, BackupName(numbers.back()), false, error));
  if (backup.fd < 0) {
    FailFor(outcome, error,
            std::string("cannot ") + verb + " the backup " +
                Join(Join(productPath, kBackupStore), BackupName(numbers.back())));
    return 0;
  }
  return numbers.back();
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Two names of one package directory.
bool SamePackage(const std::string& one, const std::string& other) {
  char a[PATH_MAX], b[PATH_MAX];
  if (realpath(one.c_str(), a) != nullptr && realpath(other.c_str(), b) != nullptr)
    return std::string(a) == b;
  return one == other;
}

// The words for a product whose apply without a backup was cut off: which
// files are in doubt, and what finishes it.
std::string HalfAppliedWords(const std::string& productPath, const Journal& journal) {
  std::string words = "the product " + productPath + " is half-applied: an apply of " +
                      journal.source +
                      " without a backup was cut off, and these files may be old or new: ";
  const size_t shown = 10;
  for (size_t i = 0; i < journal.files.size() && i < shown; ++i)
    words += (i ? ", " : "") + journal.files[i];
  if (journal.files.size() > shown)
    words += " and " + std::to_string(journal.files.size() - shown) + " more";
  return words + "; apply " + journal.source +
         " again to finish it (no restore can undo it), or reinstall those files";
}

// How a request goes on after what a cut-off run left was dealt with.
enum Recovery {
  RECOVERY_NONE,        // nothing was left: the request goes on
  RECOVERY_GO_ON,       // finished or undone: the request goes on
  RECOVERY_IS_REQUEST,  // finishing it carried out the request too
  RECOVERY_FINISH,      // an apply of the same package finishes it
  RECOVERY_FAILED,      // outcome failed: the request is not carried out
};

// Deals with the journal of a cut-off run, before anything else: an apply
// with a backup is undone (or, when it had put every file in place, kept),
// a restore or delete is finished, and an apply without a backup is
// refused unless request is an apply of the same package, which finishes
// it.  Undoing a cut-off apply is what a restore asked for; finishing a
// restore or delete is what the same request asked for.
Recovery Recover(int product, const std::string& productPath, int request,
                 const std::string& source, SetupOutcome& outcome) {
  Journal journal;
  int error = 0;
  int found = ReadJournal(product, journal, error);
  if (found == 0) return RECOVERY_NONE;
  std::string journalPath = Join(productPath, PRODUCT_JOURNAL_NAME);
  if (found < 0) {
    Fail(outcome, VXSETUP_HALF_APPLIED,
         "the product " + productPath + " is half-applied, and its journal " + journalPath +
             " cannot be read (" + ErrorWords(error) +
             "): every file of the product is in doubt; reinstall the product");
    return RECOVERY_FAILED;
  }
  bool applying = journal.operation == PRODUCT_JOURNAL_APPLY;
  if (applying && journal.backup == 0) {
    if (request == UPDATE_APPLY && SamePackage(source, journal.source)) return RECOVERY_FINISH;
    Fail(outcome, VXSETUP_HALF_APPLIED, HalfAppliedWords(productPath, journal));
    return RECOVERY_FAILED;
  }

  std::string storePath = Join(productPath, kBackupStore);
  OpenDirectory store(OpenBackupStore(product, productPath, false, outcome));
  if (outcome.result >= VXSETUP_BAD_REQUEST) return RECOVERY_FAILED;
  bool present = false;
  if (store.fd >= 0) {
    RemoveLeftovers(store.fd);
    std::vector<long> numbers = ListBackups(store.fd);
    // A store that the cut-off run made, or emptied, goes with it.
    if (numbers.empty()) DropEmptyStore(product);
    present = std::find(numbers.begin(), numbers.end(), journal.backup) != numbers.end();
  }
  SetupOutcome step;
  int done = UPDATE_RESTORE;  // the request that finishing it carries out
  if (applying && present) {
    std::vector<BackupStep> steps;
    bool finished = false;
    if (!ReadManifest(store.fd, storePath, journal.backup, steps, step, &finished)) {
      Fail(outcome, step.result,
           "the product " + productPath + " is half-applied: " + step.message);
      return RECOVERY_FAILED;
    }
    // Every file was in place; only the journal was still to go.
    if (finished)
      return RemoveJournal(product, productPath, outcome) ? RECOVERY_GO_ON : RECOVERY_FAILED;
    RestoreNumber(product, productPath, store.fd, journal.backup, step);
  } else if (present && journal.operation == PRODUCT_JOURNAL_RESTORE) {
    RestoreNumber(product, productPath, store.fd, journal.backup, step);
  } else if (present) {
    done = UPDATE_DELETE;
    RemoveBackup(product, store.fd, storePath, journal.backup, step);
  } else if (journal.operation == PRODUCT_JOURNAL_DELETE) {
    done = UPDATE_DELETE;
  }
  if (step.result >= VXSETUP_BAD_REQUEST) {
    Fail(outcome, step.result,
         "the product " + productPath + " is half-applied: " +
             (applying ? "undoing the cut-off apply of " + journal.source
                       : "finishing the cut-off " + journal.operation) +
             " failed (" + step.message + "); the backup " +
             Join(storePath, BackupName(journal.backup)) +
             " is kept, and the next request tries again");
    return RECOVERY_FAILED;
  }
  if (!RemoveJournal(product, productPath, outcome)) return RECOVERY_FAILED;
  return request == done ? RECOVERY_IS_REQUEST : RECOVERY_GO_ON;
}

// Puts the level marker last, so that the product names the package's
// level only once every other file of it is in place.
void MarkerLast(std::vector<Planned>& plan) {
  std::stable_partition(plan.begin(), plan.end(),
                        [](const Planned& item) { return !IsLevelMarker(item.relative); });
}

}  // namespace

SetupOutcome ApplyPackage(const std::string& source, int product, const std::string& productPath,
                          bool backup) {
  DurableStepsBegin();
  SetupOutcome outcome;
  Recovery recovery = Recover(product, productPath, UPDATE_APPLY, source, outcome);
  if (recovery == RECOVERY_FAILED) return outcome;
  if (recovery == RECOVERY_FINISH && backup) {
    // A backup now would save files that are part old, part new.
    backup = false;
    Warn(outcome, "finished the cut-off apply of " + source +
                      " without a backup: the files it had replaced were not saved");
  }
  if (!IsDirectory(source))
    return Fail(outcome, VXSETUP_BAD_REQUEST,
                "the package directory " + source + " does not exist");
  OpenDirectory package(open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (package.fd < 0)
    return Fail(outcome, VXSETUP_BAD_REQUEST,
                "cannot read the package directory " + source + ": " + ErrorWords(errno));

  std::vector<std::string> files;
  if (!ListPackage(source, "", files, outcome)) return outcome;
  if (files.empty()) {
    Warn(outcome, "the package " + source + " holds no files; nothing was applied");
    return outcome;
  }
  if (!HasBundleList(files))
    Warn(outcome,
         "the package " + source + " has no BUNDLE.LST; its files were applied as they are");
  if (!PackageMatchesProduct(source, productPath, outcome)) return outcome;
  std::vector<Planned> plan;
  if (!PlanApply(product, productPath, files, plan, outcome)) return outcome;
  MarkerLast(plan);

  std::string storePath = Join(productPath, kBackupStore);
  OpenDirectory store(-1);
  long number = 0;
  Manifest manifest;
  if (backup) {
    store.fd = OpenBackupStore(product, productPath, true, outcome);
    if (store.fd < 0) return outcome;
    number = NextBackupNumber(store.fd);
  }
  // The journal comes first, naming the backup about to be made, so that
  // no backup is ever left that no journal accounts for.
  Journal journal;
  journal.operation = PRODUCT_JOURNAL_APPLY;
  journal.backup = number;
  journal.source = source;
  for (const Planned& item : plan) journal.files.push_back(item.relative);
  if (!WriteJournal(product, productPath, journal, outcome)) return outcome;
  // Under the product's lock, StartBackup takes the same number.
  if (backup && !StartBackup(store.fd, storePath, number, manifest, outcome)) {
    // Nothing of the product changed: what was made of the backup goes,
    // then the journal.
    SetupOutcome cleanup;
    std::vector<long> numbers = ListBackups(store.fd);
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
      RemoveBackup(product, store.fd, storePath, number, cleanup);
    if (cleanup.result < VXSETUP_BAD_REQUEST) RemoveJournal(product, productPath, cleanup);
    return outcome;
  }
  std::string failure;
  int error = 0;
  bool packageFailed = false;   // a link in the package is no link in the product
  bool stopped = false;         // SIGINT or SIGTERM: no error of a call
  std::set<std::string> swept;  // directories cleared of a killed run's temporaries
  for (const Planned& item : plan) {
    if (int signo = StopSignal()) {
      failure = "ended by signal " + std::to_string(signo) + " (" + strsignal(signo) + ") before " +
                Join(productPath, item.relative);
      stopped = true;
      break;
    }
    for (const std::string& directory : item.newDirectories) {
      if (backup && !manifest.Append("D " + EncodePath(directory), error)) {
        failure = "cannot write the backup";
        break;
      }
      OpenDirectory parent(OpenDirectoryBeneath(product, ParentOf(directory), false, error));
      if (parent.fd < 0 ||
          (mkdirat(parent.fd, NameOf(directory).c_str(), 0755) != 0 && errno != EEXIST)) {
        if (parent.fd >= 0) error = errno;
        failure = "cannot create " + Join(productPath, directory);
        break;
      }
      SyncDirectory(parent.fd);
      DurableStep();
    }
    if (!failure.empty()) break;
    std::string target = Join(productPath, item.relative);
    if (backup && item.replaces) {
      if (!CopyFileBeneath(product, item.relative, store.fd,
                           Join(SavedFilesName(number), item.relative), true, error)) {
        failure = "cannot save " + target;
        break;
      }
      DurableStep();
    }
    if (backup &&
        !manifest.Append((item.replaces ? "R " : "A ") + EncodePath(item.relative), error)) {
      failure = "cannot write the backup";
      break;
    }
    if (swept.insert(ParentOf(item.relative)).second) {
      OpenDirectory dir(OpenDirectoryBeneath(product, ParentOf(item.relative), false, error));
      if (dir.fd >= 0) RemoveTemporaries(dir.fd);
    }
    struct stat st;
    int in = OpenFileBeneath(package.fd, item.relative, st, error);
    if (in < 0) {
      failure = "cannot read " + Join(source, item.relative);
      packageFailed = true;
      break;
    }
    bool installed = InstallFile(in, st, product, item.relative, error);
    close(in);
    if (!installed) {
      failure = "cannot write " + target;
      break;
    }
  }
  if (failure.empty()) {
    if (backup && !manifest.Append("END", error)) failure = "cannot write the backup";
    if (failure.empty()) {
      RemoveJournal(product, productPath, outcome);
      return outcome;
    }
  }

  int result = error == ELOOP && !packageFailed ? VXSETUP_LINK_REFUSED : VXSETUP_IO_FAILURE;
  if (!stopped) failure += ": " + ErrorWords(error);
  if (!backup)
    return Fail(outcome, result,
                failure + "; the product is half-applied: apply " + source + " again to finish it");
  SetupOutcome undo;
  RestoreNumber(product, productPath, store.fd, number, undo);
  // The journal stays until the undo is whole: the next request finishes it.
  if (undo.result >= VXSETUP_BAD_REQUEST)
    return Fail(outcome, result,
                failure + "; the product is half-applied, since putting it back failed too (" +
                    undo.message + "); the backup " + Join(storePath, BackupName(number)) +
                    " is kept: once that is mended, vxfix /Q /U puts the product back");
  RemoveJournal(product, productPath, undo);
  return Fail(outcome, result, failure + "; the product was put back as it was");
}

SetupOutcome RestoreBackup(int product, const std::string& productPath) {
  DurableStepsBegin();
  SetupOutcome outcome;
  Recovery recovery = Recover(product, productPath, UPDATE_RESTORE, "", outcome);
  if (recovery == RECOVERY_FAILED || recovery == RECOVERY_IS_REQUEST) return outcome;
  OpenDirectory store(-1);
  if (long number = MostRecentBackup(product, productPath, store, "restore", outcome)) {
    Journal journal;
    journal.operation = PRODUCT_JOURNAL_RESTORE;
    journal.backup = number;
    if (!WriteJournal(product, productPath, journal, outcome)) return outcome;
    RestoreNumber(product, productPath, store.fd, number, outcome);
    // A restore that failed midway stays in the journal: the next request
    // finishes it.
    if (outcome.result < VXSETUP_BAD_REQUEST) RemoveJournal(product, productPath, outcome);
  }
  return outcome;
}

SetupOutcome DeleteBackup(int product, const std::string& productPath) {
  DurableStepsBegin();
  SetupOutcome outcome;
  Recovery recovery = Recover(product, productPath, UPDATE_DELETE, "", outcome);
  if (recovery == RECOVERY_FAILED || recovery == RECOVERY_IS_REQUEST) return outcome;
  OpenDirectory store(-1);
  if (long number = MostRecentBackup(product, productPath, store, "delete", outcome)) {
    Journal journal;
    journal.operation = PRODUCT_JOURNAL_DELETE;
    journal.backup = number;
    if (!WriteJournal(product, productPath, journal, outcome)) return outcome;
    if (RemoveBackup(product, store.fd, Join(productPath, kBackupStore), number, outcome))
      RemoveJournal(product, productPath, outcome);
  }
  return outcome;
}
