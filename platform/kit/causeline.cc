#include "platform/kit/causeline.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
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

// The descriptor of PrepareCauseFiles, -1 before it and after EndCauseFiles.
static int causeDescriptor = -1;

bool PrepareCauseFiles() {
  if (causeDescriptor >= 0) return true;
  unsetenv(CAUSE_FILE_VARIABLE);
  // Close-on-exec but while a child is being started (OfferCauseFile), so
  // that no other program the process runs holds it.
  int fd = memfd_create("vxkit-cause", MFD_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0) close(fd);
    unsetenv(CAUSE_FD_VARIABLE);
    return false;
  }
  // The file's identity beside the number: a program that inherits the
  // variable but not the descriptor (the number then names another file, or
  // none) must never write into whatever has that number.
  char value[96];
  std::snprintf(value, sizeof value, "%d:%" PRIuMAX ":%" PRIuMAX, fd,
                static_cast<uintmax_t>(info.st_dev), static_cast<uintmax_t>(info.st_ino));
  setenv(CAUSE_FD_VARIABLE, value, 1);
  causeDescriptor = fd;
  return true;
}

bool OfferCauseFile() {
  if (causeDescriptor < 0) return false;
  if (ftruncate(causeDescriptor, 0) != 0) return false;
  return fcntl(causeDescriptor, F_SETFD, 0) == 0;
}

void WithdrawCauseFile() {
  if (causeDescriptor >= 0) fcntl(causeDescriptor, F_SETFD, FD_CLOEXEC);
}

std::string ReadCauseFile() {
  if (causeDescriptor < 0) return std::string();
  char buffer[kCauseSize + 1];
  ssize_t n = pread(causeDescriptor, buffer, kCauseSize, 0);
  if (n <= 0) return std::string();
  std::string text(buffer, static_cast<size_t>(n));
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return Printable(text);
}

void EndCauseFiles() {
  if (causeDescriptor < 0) return;
  close(causeDescriptor);
  causeDescriptor = -1;
}

// The descriptor VXKIT_CAUSE_FD names, when it is open on the regular file
// of the identity given; else -1.
static int NamedDescriptor() {
  const char* value = std::getenv(CAUSE_FD_VARIABLE);
  if (value == nullptr || *value == '\0') return -1;
  int fd = -1;
  uintmax_t device = 0, inode = 0;
  char extra = 0;
  if (std::sscanf(value, "%d:%" SCNuMAX ":%" SCNuMAX "%c", &fd, &device, &inode, &extra) != 3 ||
      fd < 0)
    return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uintmax_t>(info.st_dev) != device || static_cast<uintmax_t>(info.st_ino) != inode)
    return -1;
  return fd;
}

static void WriteLine(int fd, const std::string& text) {
  std::string line = Printable(text) + "\n";
  if (ftruncate(fd, 0) != 0) return;
  // At offset 0 whatever the shared offset: the parent holds the same open
  // file.
  ssize_t written = pwrite(fd, line.data(), line.size(), 0);
  (void)written;
}

void WriteCauseLine(const std::string& text) {
  int inherited = NamedDescriptor();
  if (inherited >= 0) {
    WriteLine(inherited, text);
    return;
  }
  const char* name = std::getenv(CAUSE_FILE_VARIABLE);
  if (name == nullptr || *name == '\0') return;
  // The caller made the file: it is never created here, and a link or a
  // special file in its place is left alone.
  int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) WriteLine(fd, text);
  close(fd);
}
