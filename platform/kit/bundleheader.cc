#include "platform/kit/bundleheader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kit/nameresolve.h"
#include "platform/kit/stdiofile.h"

// Tokens are separated by blanks and line ends.
static const char kSeparators[] = " \r\n";

// The next token of text from position at, or an empty text at its end.
static std::string NextToken(const std::string& text, size_t& at) {
  size_t start = text.find_first_not_of(kSeparators, at);
  if (start == std::string::npos) {
    at = text.size();
    return std::string();
  }
  size_t end = text.find_first_of(kSeparators, start);
  if (end == std::string::npos) end = text.size();
  at = end;
  return text.substr(start, end - start);
}

bool ParseBundleHeader(const char* line, BundleHeader* header) {
  *header = BundleHeader();
  std::string text(line, strnlen(line, BUNDLE_HEADER_LENGTH));
  if (text.empty() || text[0] != '*') return false;
  header->line = text.substr(0, text.find_last_not_of("\r\n") + 1);
  size_t at = text.size() < 2 ? text.size() : 2;
  header->componentId = NextToken(text, at);
  header->version = NextToken(text, at);
  header->language = NextToken(text, at);
  header->fixId = NextToken(text, at);
  return true;
}

// BUNDLE.LST of a directory whose name is too long for the platform's file
// calls, opened relative to the directory by the same rules: its name
// without regard to case, a regular file only, opened without blocking.
static FILE* OpenBeneathLongName(const std::string& directory) {
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return nullptr;
  std::string name = ResolveNameAt(dir, "BUNDLE.LST");
  int fd = name.empty() ? -1 : openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  close(dir);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (file == nullptr && fd >= 0) close(fd);
  return file;
}

int ReadBundleHeader(const std::string& directory, BundleHeader* header) {
  *header = BundleHeader();
  std::string name = directory + "/BUNDLE.LST";
  errno = 0;
  FILE* file = OpenStdioFile(name.c_str(), "r");
  if (file == nullptr && errno == ENAMETOOLONG) {
    errno = 0;
    file = OpenBeneathLongName(directory);
  }
  if (file == nullptr) {
    if (errno == 0) errno = ENOENT;
    return BUNDLE_HEADER_MISSING;
  }
  char line[BUNDLE_HEADER_LENGTH + 1];
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return BUNDLE_HEADER_BAD;
  return ParseBundleHeader(line, header) ? BUNDLE_HEADER_OK : BUNDLE_HEADER_BAD;
}
