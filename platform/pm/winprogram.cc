// The hand-over to a program's window half: execv keeps the process, so a
// caller that waits for this process (a shell, a test, a session) sees the
// window half's exit status as the program's.
#include "platform/pm/winprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/error.h"
#include "platform/kit/kitpath.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

APIRET PmStartWindowProgram(PCSZ pszName, char* const* argv) {
  if (pszName == nullptr || argv == nullptr) return ERROR_INVALID_PARAMETER;
  // The kit's own halves only: a program of that name elsewhere on PATH may
  // belong to another kit.
  for (const std::string& directory :
       {KitPath(KIT_LIBDIR) + "/bin", DirectoryOf(ExecutablePath())}) {
    if (directory.empty() || directory[0] != '/') continue;
    std::string candidate = directory + (directory == "/" ? "" : "/") + pszName;
    if (!IsExecutableFile(candidate)) continue;
    execv(candidate.c_str(), argv);
    return ErrorFromErrno(errno, candidate.c_str());
  }
  return ERROR_FILE_NOT_FOUND;
}
