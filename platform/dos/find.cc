/*
 * Searches a directory in one pass and hands the matches out in portions. DosFindFirst reads,
 * filters and sorts the names into a Search and stores it in a map under its handle; DosFindNext
 * continues from the saved position, and both pack records through FillEntries. Changes made on
 * disk after the scan therefore do not show up in a running search. searchLock guards the map and
 * the handle counter, so the helpers run with it held. An ended search stays in the map until
 * DosFindClose or a new DosFindFirst on its handle.
 */
#include "platform/dos/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/fileinfo.h"
#include "platform/kit/nameresolve.h"
#include "platform/kit/wildcard.h"

namespace {

struct FoundEntry {
  std::string name;
  struct stat st;
};

struct Search {
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

std::mutex searchLock;
std::map<HDIR, Search>& Searches() {
  static std::map<HDIR, Search> searches;
  return searches;
}
// Starts at 2 because 1 is HDIR_SYSTEM.
HDIR nextHandle = 2;

}  // namespace

static APIRET FillEntries(Search& search, PVOID pfindbuf, ULONG cbBuf, PULONG pcFileNames) {
  ULONG wanted = pcFileNames && *pcFileNames ? *pcFileNames : 1;
  ULONG filled = 0;
  char* out = static_cast<char*>(pfindbuf);
  ULONG used = 0;
  FILEFINDBUF3* previous = nullptr;
  while (filled < wanted && search.next < search.entries.size()) {
    const FoundEntry& entry = search.entries[search.next];
    ULONG size = static_cast<ULONG>(offsetof(FILEFINDBUF3, achName) + entry.name.size() + 1);
    // Rounds up to a multiple of 4 so the next record starts aligned: 37 bytes become 40.
    size = (size + 3) & ~3u;
    if (used + size > cbBuf) {
      // With nothing filled yet, next has not moved, so DosFindNext can be repeated with a larger
      // buffer; otherwise the entry waits for the following call.
      if (filled == 0) return ERROR_BUFFER_OVERFLOW;
      break;
    }
    FILEFINDBUF3* record = reinterpret_cast<FILEFINDBUF3*>(out + used);
    std::memset(record, 0, size);
    DateTimeOf(entry.st.st_ctime, &record->fdateCreation, &record->ftimeCreation);
    DateTimeOf(entry.st.st_atime, &record->fdateLastAccess, &record->ftimeLastAccess);
    DateTimeOf(entry.st.st_mtime, &record->fdateLastWrite, &record->ftimeLastWrite);
    record->cbFile =
        entry.st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(entry.st.st_size);
    off_t allocated = static_cast<off_t>(entry.st.st_blocks) * 512;
    record->cbFileAlloc = allocated > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(allocated);
    record->attrFile = AttributesOf(entry.name.c_str(), entry.st);
    record->cchName = static_cast<UCHAR>(entry.name.size());
    std::memcpy(record->achName, entry.name.c_str(), entry.name.size() + 1);
    // The last record keeps offset 0 from the memset, which ends the chain.
    if (previous)
      previous->oNextEntryOffset =
          static_cast<ULONG>(reinterpret_cast<char*>(record) - reinterpret_cast<char*>(previous));
    previous = record;
    used += size;
    ++filled;
    ++search.next;
  }
  if (pcFileNames) *pcFileNames = filled;
  return filled == 0 ? ERROR_NO_MORE_FILES : NO_ERROR;
}

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) {
  if (pszFileSpec == nullptr || phdir == nullptr || pfindbuf == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_PARAMETER;
  if (std::strlen(pszFileSpec) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  std::string spec(pszFileSpec);
  size_t slash = spec.find_last_of('/');
  // "a/b*.zip" splits into "a" and "b*.zip"; "/x" keeps "/" as its directory, and a bare pattern
  // searches ".".
  std::string directory = slash == std::string::npos ? "." : spec.substr(0, slash == 0 ? 1 : slash);
  std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
  std::string resolved;
  if (!ResolveName(directory.c_str(), resolved)) return ERROR_FILENAME_EXCED_RANGE;

  Search search;
  DIR* dir = opendir(resolved.c_str());
  if (dir == nullptr) return ERROR_PATH_NOT_FOUND;
  // Asking for FILE_DIRECTORY alone still drops hidden and system entries, while read-only files
  // pass whatever was asked for.
  ULONG excluded = (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~flAttribute;
  while (dirent* entry = readdir(dir)) {
    if (!WildcardMatch(pattern, entry->d_name)) continue;
    FoundEntry found;
    found.name = entry->d_name;
    std::string full = resolved + "/" + found.name;
    // stat follows symbolic links; lstat keeps a dangling one in the result, and an entry gone
    // since readdir is skipped.
    if (stat(full.c_str(), &found.st) != 0 && lstat(full.c_str(), &found.st) != 0) continue;
    if (AttributesOf(found.name.c_str(), found.st) & excluded) continue;
    search.entries.push_back(std::move(found));
  }
  closedir(dir);
  std::sort(search.entries.begin(), search.entries.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });

  std::lock_guard<std::mutex> guard(searchLock);
  HDIR handle = *phdir;
  if (handle == HDIR_CREATE)
    handle = nextHandle++;
  else if (handle != HDIR_SYSTEM && Searches().count(handle) == 0)
    return ERROR_INVALID_HANDLE;
  // The old search goes before the new one is known to succeed, so a failure from here on leaves
  // the handle without any search.
  Searches().erase(handle);
  APIRET rc = FillEntries(search, pfindbuf, cbBuf, pcFileNames);
  if (rc != NO_ERROR) return rc;
  Searches()[handle] = std::move(search);
  *phdir = handle;
  return NO_ERROR;
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
  std::lock_guard<std::mutex> guard(searchLock);
  auto it = Searches().find(hDir);
  if (it == Searches().end()) return ERROR_INVALID_HANDLE;
  return FillEntries(it->second, pfindbuf, cbfindbuf, pcFilenames);
}

APIRET DosFindClose(HDIR hDir) {
  std::lock_guard<std::mutex> guard(searchLock);
  if (Searches().erase(hDir) == 0) return ERROR_INVALID_HANDLE;
  return NO_ERROR;
}
