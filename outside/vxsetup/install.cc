#include "outside/vxsetup/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "outside/vxsetup/backupstore.h"
#include "outside/vxsetup/beneath.h"
#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/packagematch.h"
#include "outside/vxsetup/planner.h"
#include "outside/vxsetup/relpath.h"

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

// Puts back the saved copy of relative from backup number.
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
  ok = ok && InstallFile(in, st, product, relative, error);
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
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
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

}  // namespace

SetupOutcome ApplyPackage(const std::string& source, int product, const std::string& productPath,
                          bool backup) {
  DurableStepsBegin();
  SetupOutcome outcome;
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

  std::string storePath = Join(productPath, kBackupStore);
  OpenDirectory store(-1);
  long number = 0;
  Manifest manifest;
  if (backup) {
    store.fd = OpenBackupStore(product, productPath, true, outcome);
    if (store.fd < 0 || !StartBackup(store.fd, storePath, number, manifest, outcome))
      return outcome;
  }

  std::string failure;
  int error = 0;
  bool packageFailed = false;   // a link in the package is no link in the product
  std::set<std::string> swept;  // directories cleared of a killed run's temporaries
  for (const Planned& item : plan) {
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
    if (failure.empty()) return outcome;
  }

  int result = error == ELOOP && !packageFailed ? VXSETUP_LINK_REFUSED : VXSETUP_IO_FAILURE;
  failure += ": " + ErrorWords(error);
  if (!backup) return Fail(outcome, result, failure + "; the product is partly updated");
  SetupOutcome undo;
  RestoreNumber(product, productPath, store.fd, number, undo);
  if (undo.result >= VXSETUP_BAD_REQUEST)
    return Fail(outcome, result,
                failure + "; putting the product back failed too (" + undo.message + ")");
  return Fail(outcome, result, failure + "; the product was put back as it was");
}

SetupOutcome RestoreBackup(int product, const std::string& productPath) {
  DurableStepsBegin();
  SetupOutcome outcome;
  OpenDirectory store(-1);
  if (long number = MostRecentBackup(product, productPath, store, "restore", outcome))
    RestoreNumber(product, productPath, store.fd, number, outcome);
  return outcome;
}

SetupOutcome DeleteBackup(int product, const std::string& productPath) {
  DurableStepsBegin();
  SetupOutcome outcome;
  OpenDirectory store(-1);
  if (long number = MostRecentBackup(product, productPath, store, "delete", outcome))
    RemoveBackup(product, store.fd, Join(productPath, kBackupStore), number, outcome);
  return outcome;
}
