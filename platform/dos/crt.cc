/*
 * Wraps C library and POSIX calls for stdio opening, temporary names and shell commands. Failure
 * comes back as a null pointer, an empty string or -1, with no OS/2 result code. The two
 * temporary-name functions let the system create the entry and pick the name in one step, so no
 * gap exists between choosing a name and owning it.
 */
#include "platform/dos/crt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/nameresolve.h"

FILE* OpenStdioFile(const char* name, const char* mode) {
  std::string resolved;
  if (name == nullptr || mode == nullptr || !ResolveName(name, resolved)) return nullptr;
  if (resolved.empty()) return nullptr;
  // "t" (text mode) is the default here; only "b" and the access letters
  // mean anything to the C library.
  std::string cleaned;
  // With the added "e", "rt" becomes "re" and "w+b" becomes "w+be".
  for (const char* m = mode; *m; ++m)
    if (*m != 't') cleaned += *m;
  cleaned += 'e';  // close on exec: no child inherits the kit's open files
  return std::fopen(resolved.c_str(), cleaned.c_str());
}

std::string CreateUniqueName(const char* prefix, bool directory) {
  std::string pattern = std::string(prefix ? prefix : "") + "XXXXXX";
  // mkdtemp and mkstemp overwrite the six X characters in place, so they need a writable,
  // null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (directory) {
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
  } else {
    int fd = mkstemp(buffer.data());
    if (fd < 0) return std::string();
    // Only the descriptor is dropped; the empty file stays and keeps the name reserved.
    close(fd);
  }
  return buffer.data();
}

FILE* CreateTempFile(std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxkit-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+");
  if (file == nullptr) {
    close(fd);
    unlink(buffer.data());
    return nullptr;
  }
  // Set only on success, so a failed call leaves the caller's string alone.
  name = buffer.data();
  return file;
}

std::string QuoteForShell(const char* argument) {
  // Inside single quotes the shell treats only another single quote as special. Each one closes
  // the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'. A null argument
  // gives '', an empty word.
  std::string quoted = "'";
  for (const char* c = argument ? argument : ""; *c; ++c) {
    if (*c == '\'')
      quoted += "'\\''";
    else
      quoted += *c;
  }
  quoted += "'";
  return quoted;
}

int RunCommand(const char* commandLine) {
  // Flushes all output streams first, so buffered text appears ahead of the command's own output.
  std::fflush(nullptr);
  int status = std::system(commandLine);
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command killed by signal 2 returns 130, as a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
