#include "outside/vxsetup/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The backup of one apply, <product>/.vxbackup/<n>/:
//   MANIFEST   "VXSETUP BACKUP 1", then one line per step, in the order done:
//              "D <dir>" a directory the apply creates,
//              "A <file>" a file the apply adds,
//              "R <file>" a file the apply replaces, saved as files/<file>,
//              and "END" when the apply finished.  Paths are relative to the
//              product, with '%' and control characters written as %XX.
//   files/     the saved copies, with their modes and modification times.
// Each line is written and synced before the step it names, and an "R" line
// only after its saved copy is synced, so a restore never meets a step it
// does not know of.  A new file reaches the product through a temporary
// next to it (".<name>.vxsetup-new") and a rename, so a product file is
// always either whole and old or whole and new; a restore removes the
// temporary of every file named in the manifest.  A backup is dropped by
// renaming it to ".removing-<n>" first, so it is either whole or gone.

namespace {

const char kStore[] = ".vxbackup";
const char kManifest[] = "MANIFEST";
const char kHeader[] = "VXSETUP BACKUP 1";
const char kTempSuffix[] = ".vxsetup-new";
const char kRemoving[] = ".removing-";

// Test hook: with VXSETUP_CRASH_AT=N the process kills itself with SIGKILL
// at its Nth durable step, so that tests can cut an apply or a restore off
// at each point in turn.
long crashAt = 0;
long stepsDone = 0;

void ReadCrashHook() {
  const char* value = std::getenv("VXSETUP_CRASH_AT");
  crashAt = value ? std::atol(value) : 0;
  stepsDone = 0;
}

void Step() {
  if (crashAt > 0 && ++stepsDone == crashAt) raise(SIGKILL);
}

std::string Join(const std::string& base, const std::string& relative) {
  if (relative.empty()) return base;
  if (base.empty()) return relative;
  return base + "/" + relative;
}

std::string ParentOf(const std::string& relative) {
  size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string NameOf(const std::string& relative) {
  size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::string TempFor(const std::string& product, const std::string& relative) {
  return Join(Join(product, ParentOf(relative)), "." + NameOf(relative) + kTempSuffix);
}

std::string ErrorText(int error) { return std::strerror(error); }

void Warn(SetupOutcome& outcome, const std::string& message) {
  if (outcome.result < VXSETUP_WARNING) outcome.result = VXSETUP_WARNING;
  if (outcome.message.empty()) outcome.message = message;
}

SetupOutcome& Fail(SetupOutcome& outcome, int result, const std::string& message) {
  if (outcome.result < VXSETUP_BAD_REQUEST) outcome.message.clear();
  if (outcome.result < result) outcome.result = result;
  if (outcome.message.empty()) outcome.message = message;
  return outcome;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SyncDirectory(const std::string& path) {
  int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Copies a regular file with its permission bits; with keepTime also its
// modification time.  The copy is synced before this returns true; a failed
// copy leaves nothing under the target name.
bool CopyFile(const std::string& from, const std::string& to, bool keepTime, int& error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    error = errno;
    return false;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = errno ? errno : EINVAL;
    close(in);
    return false;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    error = errno;
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t written = write(out, buffer + done, n - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0)
        ok = false;
      else
        done += written;
    }
  }
  if (ok) ok = fchmod(out, st.st_mode & 07777) == 0;
  if (ok && keepTime) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  if (ok) ok = fsync(out) == 0;
  if (!ok) error = errno ? errno : EIO;
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(in);
  if (!ok) unlink(to.c_str());
  return ok;
}

// Makes every directory of relative's parent below base.
bool MakeParents(const std::string& base, const std::string& relative, int& error) {
  std::string parent = ParentOf(relative);
  size_t at = 0;
  while (!parent.empty()) {
    size_t slash = parent.find('/', at);
    std::string part = parent.substr(0, slash);
    if (mkdir(Join(base, part).c_str(), 0755) != 0 && errno != EEXIST) {
      error = errno;
      return false;
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return true;
}

// Puts a copy of from at product/relative in one rename.
bool InstallFile(const std::string& from, const std::string& product, const std::string& relative,
                 int& error) {
  std::string temp = TempFor(product, relative);
  if (!CopyFile(from, temp, true, error)) return false;
  Step();
  if (rename(temp.c_str(), Join(product, relative).c_str()) != 0) {
    error = errno;
    unlink(temp.c_str());
    return false;
  }
  SyncDirectory(Join(product, ParentOf(relative)));
  Step();
  return true;
}

std::string Encode(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(const std::string& text, std::string& path) {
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

struct Manifest {
  int fd = -1;
  ~Manifest() {
    if (fd >= 0) close(fd);
  }
  bool Append(const std::string& line, int& error) {
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        fsync(fd) != 0) {
      error = errno ? errno : EIO;
      return false;
    }
    Step();
    return true;
  }
};

// Every regular file below the package, relative and in byte order.  Other
// kinds of entry, and anything named like the backup store, are passed over
// with a warning.
bool ListPackage(const std::string& source, const std::string& relative,
                 std::vector<std::string>& files, SetupOutcome& outcome) {
  std::string directory = Join(source, relative);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    Fail(outcome, VXSETUP_BAD_REQUEST,
         "cannot read the package directory " + directory + ": " + ErrorText(errno));
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string inner = Join(relative, name);
    if (name == kStore) {
      Warn(outcome, "passed over " + inner + ": the name of the backup store");
      continue;
    }
    struct stat st;
    if (lstat(Join(source, inner).c_str(), &st) != 0) {
      Fail(outcome, VXSETUP_BAD_REQUEST,
           "cannot read " + Join(source, inner) + ": " + ErrorText(errno));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!ListPackage(source, inner, files, outcome)) return false;
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(inner);
    } else {
      Warn(outcome, "passed over " + Join(source, inner) + ": not a regular file");
    }
  }
  return true;
}

std::vector<long> ListBackups(const std::string& store) {
  std::vector<long> numbers;
  if (DIR* dir = opendir(store.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name.size() > 9 || name[0] == '0' ||
          name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      numbers.push_back(std::atol(name.c_str()));
    }
    closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Backups whose removal was cut off.
void RemoveLeftovers(const std::string& store) {
  std::vector<std::string> leftovers;
  if (DIR* dir = opendir(store.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.compare(0, sizeof kRemoving - 1, kRemoving) == 0) leftovers.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : leftovers) {
    std::error_code ignored;
    std::filesystem::remove_all(Join(store, name), ignored);
  }
  if (!leftovers.empty()) rmdir(store.c_str());  // only when nothing else is left
}

bool RemoveBackup(const std::string& product, const std::string& store, long number,
                  SetupOutcome& outcome) {
  std::string backup = Join(store, std::to_string(number));
  std::string removing = Join(store, kRemoving + std::to_string(number));
  if (rename(backup.c_str(), removing.c_str()) != 0) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot remove the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  SyncDirectory(store);
  Step();
  std::error_code ignored;
  std::filesystem::remove_all(removing, ignored);
  if (rmdir(store.c_str()) == 0) SyncDirectory(product);
  return true;
}

// Undoes the apply recorded in backup number, newest step first, and drops
// the backup when every step was undone.
void RestoreNumber(const std::string& product, const std::string& store, long number,
                   SetupOutcome& outcome) {
  std::string backup = Join(store, std::to_string(number));
  std::vector<std::pair<char, std::string>> steps;
  int fd = open(Join(backup, kManifest).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    Fail(outcome, VXSETUP_IO_FAILURE, "cannot read the backup " + backup + ": " + ErrorText(errno));
    return;
  }
  if (fd >= 0) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(fd);
    if (n < 0) {
      Fail(outcome, VXSETUP_IO_FAILURE,
           "cannot read the backup " + backup + ": " + ErrorText(errno));
      return;
    }
    // Only whole lines count: a line cut off by a crash names a step that
    // was never begun.
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      std::string line = text.substr(start, end - start);
      start = end + 1;
      std::string path;
      if (line.size() > 2 && line[1] == ' ' &&
          (line[0] == 'D' || line[0] == 'A' || line[0] == 'R') && Decode(line.substr(2), path))
        steps.emplace_back(line[0], path);
    }
  }

  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const std::string& relative = step->second;
    std::string target = Join(product, relative);
    int error = 0;
    switch (step->first) {
      case 'R':
        if (!MakeParents(product, relative, error) ||
            !InstallFile(Join(Join(backup, "files"), relative), product, relative, error))
          Fail(outcome, VXSETUP_IO_FAILURE, "cannot put back " + target + ": " + ErrorText(error));
        break;
      case 'A':
        unlink(TempFor(product, relative).c_str());
        if (unlink(target.c_str()) != 0 && errno != ENOENT)
          Warn(outcome, "left " + target + " in place: " + ErrorText(errno));
        SyncDirectory(Join(product, ParentOf(relative)));
        Step();
        break;
      case 'D':
        if (rmdir(target.c_str()) != 0 && errno != ENOENT)
          Warn(outcome, "left the directory " + target + " in place: " + ErrorText(errno));
        SyncDirectory(Join(product, ParentOf(relative)));
        Step();
        break;
    }
  }
  // A backup that could not be put back whole is kept for another try.
  if (outcome.result >= VXSETUP_BAD_REQUEST) return;
  RemoveBackup(product, store, number, outcome);
}

struct Planned {
  std::string relative;
  bool replaces = false;
  std::vector<std::string> newDirectories;  // to create first, outermost first
};

// Decides for every package file whether it adds or replaces, and which
// directories it needs, before anything changes.
bool PlanApply(const std::string& product, const std::vector<std::string>& files,
               std::vector<Planned>& plan, SetupOutcome& outcome) {
  std::set<std::string> creating;
  for (const std::string& relative : files) {
    Planned item;
    item.relative = relative;
    std::string parent = ParentOf(relative);
    for (size_t at = 0; !parent.empty();) {
      size_t slash = parent.find('/', at);
      std::string part = parent.substr(0, slash);
      if (!creating.count(part)) {
        struct stat st;
        if (stat(Join(product, part).c_str(), &st) == 0) {
          if (!S_ISDIR(st.st_mode)) {
            Fail(outcome, VXSETUP_IO_FAILURE,
                 "cannot apply " + relative + ": " + Join(product, part) + " is not a directory");
            return false;
          }
        } else if (errno == ENOENT) {
          creating.insert(part);
          item.newDirectories.push_back(part);
        } else {
          Fail(outcome, VXSETUP_IO_FAILURE,
               "cannot read " + Join(product, part) + ": " + ErrorText(errno));
          return false;
        }
      }
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    struct stat st;
    std::string target = Join(product, relative);
    if (lstat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        Fail(outcome, VXSETUP_IO_FAILURE, "cannot replace " + target + ": not a regular file");
        return false;
      }
      item.replaces = true;
    } else if (errno != ENOENT) {
      Fail(outcome, VXSETUP_IO_FAILURE, "cannot read " + target + ": " + ErrorText(errno));
      return false;
    }
    plan.push_back(item);
  }
  return true;
}

bool HasBundleList(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file.size() != 10) continue;
    std::string upper = file;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper == "BUNDLE.LST") return true;
  }
  return false;
}

// Opens a new, empty backup in the store: its number is one above the
// highest there.
bool StartBackup(const std::string& product, const std::string& store, long& number,
                 Manifest& manifest, SetupOutcome& outcome) {
  struct stat st;
  if (mkdir(store.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot create the backup store " + store + ": " + ErrorText(errno));
    return false;
  }
  if (lstat(store.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(outcome, VXSETUP_IO_FAILURE, "the backup store " + store + " is not a directory");
    return false;
  }
  SyncDirectory(product);
  RemoveLeftovers(store);
  std::vector<long> numbers = ListBackups(store);
  number = numbers.empty() ? 1 : numbers.back() + 1;
  std::string backup = Join(store, std::to_string(number));
  int error = 0;
  if (mkdir(backup.c_str(), 0700) != 0 || mkdir(Join(backup, "files").c_str(), 0700) != 0) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot create the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  SyncDirectory(store);
  manifest.fd = open(Join(backup, kManifest).c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (manifest.fd < 0 || !manifest.Append(kHeader, error)) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot write the backup " + backup + ": " + ErrorText(manifest.fd < 0 ? errno : error));
    return false;
  }
  SyncDirectory(backup);
  return true;
}

}  // namespace

SetupOutcome ApplyPackage(const std::string& source, const std::string& product, bool backup) {
  ReadCrashHook();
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

  std::string store = Join(product, kStore);
  long number = 0;
  Manifest manifest;
  if (backup && !StartBackup(product, store, number, manifest, outcome)) return outcome;
  std::string saved = Join(Join(store, std::to_string(number)), "files");

  std::string failure;
  int error = 0;
  for (const Planned& item : plan) {
    for (const std::string& directory : item.newDirectories) {
      if (backup && !manifest.Append("D " + Encode(directory), error)) {
        failure = "cannot write the backup";
        break;
      }
      if (mkdir(Join(product, directory).c_str(), 0755) != 0 && errno != EEXIST) {
        error = errno;
        failure = "cannot create " + Join(product, directory);
        break;
      }
      SyncDirectory(Join(product, ParentOf(directory)));
      Step();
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
      Step();
    }
    if (backup && !manifest.Append((item.replaces ? "R " : "A ") + Encode(item.relative), error)) {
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

// The number of the product's most recent backup, after leftovers of an
// interrupted removal are cleared; 0 with outcome failed when there is none
// (verb names the request in the message).
static long MostRecentBackup(const std::string& product, const std::string& store, const char* verb,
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

SetupOutcome RestoreBackup(const std::string& product) {
  ReadCrashHook();
  SetupOutcome outcome;
  std::string store = Join(product, kStore);
  if (long number = MostRecentBackup(product, store, "restore", outcome))
    RestoreNumber(product, store, number, outcome);
  return outcome;
}

SetupOutcome DeleteBackup(const std::string& product) {
  ReadCrashHook();
  SetupOutcome outcome;
  std::string store = Join(product, kStore);
  if (long number = MostRecentBackup(product, store, "delete", outcome))
    RemoveBackup(product, store, number, outcome);
  return outcome;
}
