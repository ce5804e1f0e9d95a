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

// The private directory of PrepareCauseFiles and the file's name in it.
static std::string causeDirectory;
static std::string causeName;

bool PrepareCauseFiles() {
  if (!causeName.empty()) return true;
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') directory = "/tmp";
  std::string name = std::string(directory) + "/vxkit-cause-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    unsetenv(CAUSE_FILE_VARIABLE);
    return false;
  }
  causeDirectory = name;
  causeName = name + "/cause";
  setenv(CAUSE_FILE_VARIABLE, causeName.c_str(), 1);
  return true;
}

bool CreateCauseFile(std::string* path) {
  if (causeName.empty()) return false;
  // The directory is this process's own (mode 0700): a file left there by
  // an earlier run of this process is its own, and goes.
  unlink(causeName.c_str());
  int fd = open(causeName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  *path = causeName;
  return true;
}

void EndCauseFiles() {
  if (causeDirectory.empty()) return;
  unlink(causeName.c_str());
  rmdir(causeDirectory.c_str());
  causeDirectory.clear();
  causeName.clear();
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
