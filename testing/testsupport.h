// Test helpers: a temporary directory removed at the end of a test, whole
// file reads and writes, and running a real binary of the build with its
// output captured.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything below
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
// The lines of a system log captured by testing/systemlogns (the journal's
// JSON export, one entry a line, or syslog lines) that program sent.
std::vector<std::string> SystemLogEntries(const std::string& capture, const std::string& program);
// Bytes of the regular files at and below path (0 for none), those this
// process writes there without a name yet included, so that a test can
// tell when a transfer's data has begun to arrive.
long long BytesBelow(const std::string& path);
// Tries condition until it holds, at most timeoutMs; false when the time ran
// out.  The deadline only bounds a failure: the wait ends when the condition
// holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Sets an environment variable (removes it, for none) for the object's
// lifetime; the value it had comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : ScopedEnv(name, value ? value->c_str() : nullptr) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Makes a directory current for the object's lifetime.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& directory);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string saved_;
};

// Whether some process waits for an flock on the file at path (a blocked
// request shows in /proc/locks with "->").
bool SomeoneWaitsForLock(const std::string& path);

// <build>/bin/<name>, <build>/lib/vxkit, ...
std::string BuildPath(const std::string& relative);
std::string SourcePath(const std::string& relative);

struct RunResult {
  int status = -1;  // exit status 0..255, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string cwd;                            // empty: inherit
  std::map<std::string, std::string> setEnv;  // added or replaced
  std::vector<std::string> unsetEnv;          // removed
  std::string input;                          // standard input
};

// Runs program (a path) with args (argv[1..]) and waits for it.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = RunOptions());
// Starts it the same way (options.input aside) with its output discarded,
// for a test that stops it at a moment of its choice; its pid, which the
// caller waits for (-1 when it could not be started).
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options = RunOptions());

}  // namespace testing_support
