#include "outside/vxsetup/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "outside/vxsetup/backupstore.h"
#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/planner.h"
#include "outside/vxsetup/relpath.h"

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Undoes the apply recorded in backup number, newest step first, and drops
// the backup when every step was undone.  A new file reaches the product
// through a temporary beside it, so what a killed run left of temporaries
// in the directory of every file the manifest names is removed too.
void RestoreNumber(const std::string& product, const std::string& store, long number,
                   SetupOutcome& outcome) {
  std::string backup = Join(store, std::to_string(number));
  std::vector<BackupStep> steps;
  if (!ReadManifest(backup, steps, outcome)) return;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const std::string& relative = step->second;
    std::string target = Join(product, relative);
    int error = 0;
    switch (step->first) {
      case 'R':
        RemoveTemporaries(Join(product, ParentOf(relative)));
        if (!MakeParents(product, relative, error) ||
            !InstallFile(Join(Join(backup, "files"), relative), product, relative, error))
          Fail(outcome, VXSETUP_IO_FAILURE, "cannot put back " + target + ": " + ErrorText(error));
        break;
      case 'A':
        RemoveTemporaries(Join(product, ParentOf(relative)));
        if (unlink(target.c_str()) != 0 && errno != ENOENT)
          Warn(outcome, "left " + target + " in place: " + ErrorText(errno));
        SyncDirectory(Join(product, ParentOf(relative)));
        DurableStep();
        break;
      case 'D':
        if (rmdir(target.c_str()) != 0 && errno != ENOENT)
          Warn(outcome, "left the directory " + target + " in place: " + ErrorText(errno));
        SyncDirectory(Join(product, ParentOf(relative)));
        DurableStep();
        break;
    }
  }
  // A backup that could not be put back whole is kept for another try.
  if (outcome.result >= VXSETUP_BAD_REQUEST) return;
  RemoveBackup(product, store, number, outcome);
}

// The number of the product's most recent backup, after leftovers of an
// interrupted removal are cleared; 0 with outcome failed when there is none
// (verb names the request in the message).
long MostRecentBackup(const std::string& product, const std::string& store, const char* verb,
                      SetupOutcome& outcome) {
  if (!IsDirectory(product)) {
    Fail(outcome, VXSETUP_IO_FAILURE, "the product directory " + product + " does not exist");
    return 0;
  }
  RemoveLeftovers(store);
  std::vector<long> numbers = ListBackups(store);
  if (numbers.empty()) {
    Fail(outcome, VXSETUP_NO_BACKUP,
         std::string("there is no backup to ") + verb + " in " + product);
    return 0;
  }
  return numbers.back();
}

}  // namespace

SetupOutcome ApplyPackage(const std::string& source, const std::string& product, bool backup) {
  DurableStepsBegin();
  SetupOutcome outcome;
  if (!IsDirectory(product))
    return Fail(outcome, VXSETUP_IO_FAILURE,
                "the product directory " + product + " does not exist");
  if (!IsDirectory(source))
    return Fail(outcome, VXSETUP_BAD_REQUEST,
                "the package directory " + source + " does not exist");

  std::vector<std::string> files;
  if (!ListPackage(source, "", files, outcome)) return outcome;
  if (files.empty()) {
    Warn(outcome, "the package " + source + " holds no files; nothing was applied");
    return outcome;
  }
  if (!HasBundleList(files))
    Warn(outcome,
         "the package " + source + " has no BUNDLE.LST; its files were applied as they are");
  std::vector<Planned> plan;
  if (!PlanApply(product, files, plan, outcome)) return outcome;

  std::string store = Join(product, kBackupStore);
  long number = 0;
  Manifest manifest;
  if (backup && !StartBackup(product, store, number, manifest, outcome)) return outcome;
  std::string saved = Join(Join(store, std::to_string(number)), "files");

  std::string failure;
  int error = 0;
  for (const Planned& item : plan) {
    for (const std::string& directory : item.newDirectories) {
      if (backup && !manifest.Append("D " + EncodePath(directory), error)) {
        failure = "cannot write the backup";
        break;
      }
      if (mkdir(Join(product, directory).c_str(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        failure = "cannot create " + Join(product, directory);
        break;
      }
      SyncDirectory(Join(product, ParentOf(directory)));
      DurableStep();
    }
    if (!failure.empty()) break;
    std::string target = Join(product, item.relative);
    if (backup && item.replaces) {
      if (!MakeParents(saved, item.relative, error) ||
          !CopyFile(target, Join(saved, item.relative), true, error)) {
        failure = "cannot save " + target;
        break;
      }
      SyncDirectory(Join(saved, ParentOf(item.relative)));
      DurableStep();
    }
    if (backup &&
        !manifest.Append((item.replaces ? "R " : "A ") + EncodePath(item.relative), error)) {
      failure = "cannot write the backup";
      break;
    }
    if (!InstallFile(Join(source, item.relative), product, item.relative, error)) {
      failure = "cannot write " + target;
      break;
    }
  }
  if (failure.empty()) {
    if (backup && !manifest.Append("END", error)) failure = "cannot write the backup";
    if (failure.empty()) return outcome;
  }

  failure += ": " + ErrorText(error);
  if (!backup)
    return Fail(outcome, VXSETUP_IO_FAILURE, failure + "; the product is partly updated");
  SetupOutcome undo;
  RestoreNumber(product, store, number, undo);
  if (undo.result >= VXSETUP_BAD_REQUEST)
    return Fail(outcome, VXSETUP_IO_FAILURE,
                failure + "; putting the product back failed too (" + undo.message + ")");
  return Fail(outcome, VXSETUP_IO_FAILURE, failure + "; the product was put back as it was");
}

SetupOutcome RestoreBackup(const std::string& product) {
  DurableStepsBegin();
  SetupOutcome outcome;
  std::string store = Join(product, kBackupStore);
  if (long number = MostRecentBackup(product, store, "restore", outcome))
    RestoreNumber(product, store, number, outcome);
  return outcome;
}

SetupOutcome DeleteBackup(const std::string& product) {
  DurableStepsBegin();
  SetupOutcome outcome;
  std::string store = Join(product, kBackupStore);
  if (long number = MostRecentBackup(product, store, "delete", outcome))
    RemoveBackup(product, store, number, outcome);
  return outcome;
}
