#include "outside/ftpapi/localtarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

void LocalTarget::Discard() {
  if (file) std::fclose(file);
  file = nullptr;
  if (!temporary.empty()) unlink(temporary.c_str());
  temporary.clear();
}

bool LocalTarget::Open(const std::string& path, bool append) {
  target = path;
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return false;
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return false;
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[64];
    std::snprintf(
        suffix, sizeof suffix, ".part-%d-%u-%lx", (int)getpid(), counter.fetch_add(1),
        (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
    temporary = directory + "." + base + suffix;
    // Mode 0666 less the umask, as a file the caller created itself.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temporary.clear();
    return false;
  }
  if (stat(path.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);
  file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    Discard();
    return false;
  }
  if (append) {
    if (FILE* old = std::fopen(path.c_str(), "rb")) {
      char buffer[65536];
      std::size_t got;
      bool ok = true;
      while (ok && (got = std::fread(buffer, 1, sizeof buffer, old)) > 0)
        ok = std::fwrite(buffer, 1, got, file) == got;
      ok = ok && !std::ferror(old);
      std::fclose(old);
      if (!ok) {
        Discard();
        return false;
      }
    }
  }
  return true;
}

bool LocalTarget::Commit() {
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
    temporary.clear();
    return true;
  }
  Discard();
  return false;
}
