#include "platform/kit/causeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// Longest cause line kept; a longer one is cut, never spread over lines.
static const size_t kCauseSize = 512;

static std::string Printable(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (line.size() >= kCauseSize) break;
    unsigned char u = static_cast<unsigned char>(c);
    line += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  return line;
}

bool CreateCauseFile(std::string* path) {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') directory = "/tmp";
  std::string name = std::string(directory) + "/vxkit-cause-XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    unsetenv(CAUSE_FILE_VARIABLE);
    return false;
  }
  close(fd);
  setenv(CAUSE_FILE_VARIABLE, name.c_str(), 1);
  *path = name;
  return true;
}

std::string ReadCauseFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buffer[kCauseSize + 1];
  ssize_t n = read(fd, buffer, kCauseSize);
  close(fd);
  if (n <= 0) return std::string();
  std::string text(buffer, static_cast<size_t>(n));
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return Printable(text);
}

void RemoveCauseFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
  unsetenv(CAUSE_FILE_VARIABLE);
}

void WriteCauseLine(const std::string& text) {
  const char* name = std::getenv(CAUSE_FILE_VARIABLE);
  if (name == nullptr || *name == '\0') return;
  // The parent made the file: it is never created here, and a link or a
  // special file in its place is left alone.
  int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return;
  }
  std::string line = Printable(text) + "\n";
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}
