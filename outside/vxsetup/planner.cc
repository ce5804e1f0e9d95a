/*
 * Works out an apply in two passes that only read. ListPackage walks the package and collects
 * relative paths; PlanApply then checks each path against the open product directory and records
 * what it replaces and which directories it needs. Both stop at the first failure, possibly
 * leaving their output partly filled, so a caller must go by the return value.
 */
#include "outside/vxsetup/planner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "outside/vxsetup/backupstore.h"
#include "outside/vxsetup/beneath.h"
#include "outside/vxsetup/relpath.h"
#include "platform/kit/productjournal.h"

namespace {
std::string ErrorText(int error) { return std::strerror(error); }
}  // namespace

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
  // All names are gathered and the directory closed before any descent, so a deep package does not
  // hold one descriptor per level.
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The sorting is by name within each directory, so all that lies
  // below a directory "a" comes before a file "a.b".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string inner = Join(relative, name);
    // Tested at every level, not only the top, and before lstat, so a directory of that name is
    // never entered.
    if (name == kBackupStore || name == PRODUCT_JOURNAL_NAME) {
      Warn(outcome, "passed over " + inner + ": the name of the " +
                        (name == kBackupStore ? "backup store" : "product's journal"));
      continue;
    }
    struct stat st;
    // lstat looks at a link itself, so a link to a regular file is passed over like any other
    // special entry.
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

bool PlanApply(int product, const std::string& productPath, const std::vector<std::string>& files,
               std::vector<Planned>& plan, SetupOutcome& outcome) {
  // Directories that earlier files in this plan will already create. It is shared by all files, so
  // each new directory is listed once, with the first file that needs it.
  std::set<std::string> creating;
  for (const std::string& relative : files) {
    Planned item;
    item.relative = relative;
    std::string parent = ParentOf(relative);
    // Checks each leading part of the parent, outermost first: for "a/b/c" the parts are "a",
    // "a/b" and "a/b/c". A file at the top has an empty parent and skips the loop.
    for (size_t at = 0; !parent.empty();) {
      size_t slash = parent.find('/', at);
      std::string part = parent.substr(0, slash);
      if (!creating.count(part)) {
        struct stat st;
        int error = 0;
        std::string path = Join(productPath, part);
        if (StatBeneath(product, part, st, error)) {
          // Tested before S_ISDIR, or a link would be reported as a plain non-directory with the
          // wrong result code.
          if (S_ISLNK(st.st_mode)) {
            FailFor(outcome, ELOOP, "cannot apply " + relative + " below " + path);
            return false;
          }
          if (!S_ISDIR(st.st_mode)) {
            Fail(outcome, VXSETUP_IO_FAILURE,
                 "cannot apply " + relative + ": " + path + " is not a directory");
            return false;
          }
        } else if (error == ENOENT) {
          creating.insert(part);
          item.newDirectories.push_back(part);
        } else {
          FailFor(outcome, error, "cannot read " + path);
          return false;
        }
      }
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    struct stat st;
    int error = 0;
    std::string target = Join(productPath, relative);
    if (StatBeneath(product, relative, st, error)) {
      if (S_ISLNK(st.st_mode)) {
        FailFor(outcome, ELOOP, "cannot replace " + target);
        return false;
      }
      if (!S_ISREG(st.st_mode)) {
        Fail(outcome, VXSETUP_IO_FAILURE, "cannot replace " + target + ": not a regular file");
        return false;
      }
      // When the target is missing instead, replaces stays false and the file is an addition.
      item.replaces = true;
    } else if (error != ENOENT) {
      FailFor(outcome, error, "cannot read " + target);
      return false;
    }
    // The plan keeps the order of files and has to be carried out in it, since an item does not
    // repeat directories listed by an earlier one.
    plan.push_back(item);
  }
  return true;
}

bool HasBundleList(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    // "BUNDLE.LST" has ten characters, so other lengths are skipped without a copy.
    if (file.size() != 10) continue;
    std::string upper = file;
    // Changes ASCII letters only, so the locale has no influence.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper == "BUNDLE.LST") return true;
  }
  return false;
}
