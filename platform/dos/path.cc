#include "platform/dos/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/environment.h"
#include "platform/kit/nameresolve.h"

// directory + "/" + filename when that names an existing entry that is not
// a directory (resolved without regard to case); empty otherwise.
static std::string LookIn(const std::string& directory, const char* filename) {
  std::string candidate = directory.empty()         ? std::string(filename)
                          : directory.back() == '/' ? directory + filename
                                                    : directory + "/" + filename;
  std::string resolved;
  if (!ResolveName(candidate.c_str(), resolved)) return std::string();
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
  return resolved;
}

APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf) {
  if (pszFilename == nullptr || pBuf == nullptr || cbBuf == 0) return ERROR_INVALID_PARAMETER;
  std::string found;
  if (flag & SEARCH_CUR_DIRECTORY) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) found = LookIn(cwd, pszFilename);
  }
  if (found.empty()) {
    // A path list variable that is not set is an empty list: the name is
    // then simply not found along it.
    const char* list = nullptr;
    if (flag & SEARCH_ENVIRONMENT) {
      PCSZ value = nullptr;
      if (pszPathOrName && DosScanEnv(pszPathOrName, &value) == NO_ERROR) list = value;
    } else {
      list = pszPathOrName;
    }
    std::string entries = list ? list : "";
    size_t start = 0;
    while (found.empty() && start <= entries.size()) {
      size_t end = entries.find_first_of(";:", start);
      if (end == std::string::npos) end = entries.size();
      std::string directory = entries.substr(start, end - start);
      // An empty entry never means the current directory here.
      if (!directory.empty()) found = LookIn(directory, pszFilename);
      start = end + 1;
    }
  }
  if (found.empty()) return ERROR_FILE_NOT_FOUND;
  if (found.size() + 1 > cbBuf) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pBuf, found.c_str(), found.size() + 1);
  return NO_ERROR;
}
