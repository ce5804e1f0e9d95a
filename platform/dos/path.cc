#include "platform/dos/path.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/dos/environment.h"
#include "platform/kit/searchlist.h"

APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf) {
  if (pszFilename == nullptr || pBuf == nullptr || cbBuf == 0) return ERROR_INVALID_PARAMETER;
  std::string found;
  if (flag & SEARCH_CUR_DIRECTORY) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) found = FindFileIn(cwd, pszFilename);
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
    found = FindFileAlong(list ? list : "", pszFilename);
  }
  if (found.empty()) return ERROR_FILE_NOT_FOUND;
  if (found.size() + 1 > cbBuf) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pBuf, found.c_str(), found.size() + 1);
  return NO_ERROR;
}
