/*
 * Hands patterns ending in "XXXXXX" to the mkstemp family, which picks a name and creates the
 * entry in one step. CreateUniqueName leaves a closed entry behind, while CreateTempFile keeps its
 * file open.
 */
#include "platform/kit/uniquename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string CreateUniqueName(const char* prefix, bool directory) {
  std::string pattern = std::string(prefix ? prefix : "") + "XXXXXX";
  // The calls below overwrite the X's in place, so they need a writable copy with its own null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (directory) {
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
  } else {
    int fd = mkstemp(buffer.data());
    if (fd < 0) return std::string();
    close(fd);
  }
  return buffer.data();
}

// Set before the threads that create temporaries start, read by them.
static std::string tempDirectory;

void SetTempDirectory(const std::string& directory) { tempDirectory = directory; }

FILE* CreateTempFile(std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      (!tempDirectory.empty() ? tempDirectory : std::string(base && *base ? base : "/tmp")) +
      "/vxkit-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+");
  // Without a FILE* nothing owns the descriptor, so it is closed and the file removed.
  if (file == nullptr) {
    close(fd);
    unlink(buffer.data());
    return nullptr;
  }
  name = buffer.data();
  return file;
}
