/*
 * Resolves the directory's name, reads its entries once and reports the smallest leftover name;
 * entries are judged by name, not by type or content.
 */
#include "platform/kit/unfinishedfetch.h"

#include <dirent.h>

#include <cstring>

#include "platform/kit/atomicfile.h"
#include "platform/kit/nameresolve.h"

static bool IsUnfinished(const char* name) {
  // "B01.part" is passed over here, while ".b.part" goes on to the tests below.
  if (name[0] != '.') return false;
  return std::strncmp(name, FETCH_STAGING_PREFIX, sizeof FETCH_STAGING_PREFIX - 1) == 0 ||
         IsAtomicFileTemporary(name) || std::strstr(name, ".part") != nullptr;
}

bool FindUnfinishedFetch(const std::string& directory, std::string* name) {
  // Named as the kit's file calls name it, without regard to case.
  std::string resolved;
  if (!ResolveName(directory.c_str(), resolved)) resolved = directory;
  DIR* listing = opendir(resolved.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    if (!IsUnfinished(entry->d_name)) continue;
    // readdir promises no order, so the smallest name is kept; without a match *name stays
    // untouched.
    if (!found || std::strcmp(entry->d_name, name->c_str()) < 0) *name = entry->d_name;
    found = true;
  }
  closedir(listing);
  return found;
}
