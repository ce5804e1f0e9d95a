/*
 * Gives tests their surroundings: private directories, files, settings that are put back at scope
 * exit, and child processes. Start and Run both prepare a Command and fork; Start returns at once
 * and discards the child's output, while Run collects both output streams and waits for the end.
 * Static objects point XDG_RUNTIME_DIR and VXKIT_LOCK_DIR at fresh directories, and because
 * Command copies the current environment, children get the same ones unless their options say
 * otherwise.
 */
#include "testing/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

// Each test process gets a runtime directory and a lock directory of its
// own, so that the machine-wide names the kit holds (the termination queue)
// belong to one test and its children, tests run in parallel do not meet,
// and no test takes the machine's real lock.
namespace {
struct PrivateDirectory {
  std::string path;
  PrivateDirectory(const char* pattern, const char* variable) {
    std::string name = pattern;
    // mkdtemp fills in the X's in place, hence the writable copy. On failure path stays empty, the
    // variable keeps its old value and the destructor has nothing to remove.
    if (mkdtemp(name.data()) == nullptr) return;
    path = name;
    setenv(variable, path.c_str(), 1);
  }
  ~PrivateDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
PrivateDirectory privateRuntimeDirectory("/tmp/vxkit-runtime-XXXXXX", "XDG_RUNTIME_DIR");
PrivateDirectory privateLockDirectory("/tmp/vxkit-locks-XXXXXX", "VXKIT_LOCK_DIR");
}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would land in the root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxkit-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable first, so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as empty, so callers that must tell the two apart need Exists.
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link exists too.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SystemLogEntries(const std::string& capture, const std::string& program) {
  std::vector<std::string> lines;
  // Accepts two line forms: a JSON record with the program as SYSLOG_IDENTIFIER, and plain text
  // such as " vxfix[123]", where the leading space keeps "myvxfix[123]" out.
  std::istringstream in(ReadFile(capture));
  for (std::string line; std::getline(in, line);)
    if (line.find("\"SYSLOG_IDENTIFIER\":\"" + program + "\"") != std::string::npos ||
        line.find(" " + program + "[") != std::string::npos)
      lines.push_back(line);
  return lines;
}

// Bytes of the files this process has open below directory that have no
// name there (O_TMPFILE: a new file's version before its commit).
static long long UnnamedBytesBelow(const std::string& directory) {
  std::error_code error;
  // The links in /proc/self/fd show resolved paths, so the directory is resolved as well. The
  // closing slash keeps /tmp/a from matching files below /tmp/ab.
  std::string prefix = std::filesystem::weakly_canonical(directory, error).string() + "/";
  long long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    static const std::string kDeleted = " (deleted)";
    if (linkError || target.compare(0, prefix.size(), prefix) != 0 ||
        target.size() < kDeleted.size() ||
        target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0)
      continue;
    struct stat st;
    // stat through the descriptor's entry reaches the open file itself, although its name no
    // longer leads anywhere.
    if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  return total;
}

long long BytesBelow(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error))
    return static_cast<long long>(std::filesystem::file_size(path, error));
  long long total = UnnamedBytesBelow(path);
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      auto size = it->file_size(sizeError);
      // A file that vanishes between listing and sizing is left out instead of ending the walk.
      if (!sizeError) total += static_cast<long long>(size);
    }
  }
  return total;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so even a timeout of 0 tests
    // the condition once, and it is tested again after the last sleep.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv or unsetenv can invalidate getenv's pointer. saved_
  // stays unset when the variable was absent, so the destructor can tell absent from empty.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    setenv(name_.c_str(), saved_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& directory) {
  char buffer[4096];
  // The working directory belongs to the whole process, so other threads see the change until the
  // destructor goes back to saved_.
  if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
  EXPECT_EQ(chdir(directory.c_str()), 0) << directory;
}

ScopedCwd::~ScopedCwd() { EXPECT_EQ(chdir(saved_.c_str()), 0) << saved_; }

bool SomeoneWaitsForLock(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  char key[64];
  // /proc/locks names a file as major:minor:inode and marks a waiter with "->". For inode 1234 the
  // key is ":1234 "; the colon and the space keep 91234 and 12345 from matching.
  std::snprintf(key, sizeof key, ":%lu ", static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(key) != std::string::npos) return true;
  return false;
}

std::string BuildPath(const std::string& relative) {
  return std::string(VXKIT_BUILD_DIR) + "/" + relative;
}

std::string SourcePath(const std::string& relative) {
  return std::string(VXKIT_SOURCE_DIR) + "/" + relative;
}

static void DrainInto(int fd, std::string& sink, bool& open) {
  char buffer[4096];
  // One read for each call, since poll promises only that the first will not block. End of file or
  // a real error closes the stream; EINTR and EAGAIN leave it open for the next round.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    sink.append(buffer, n);
  else if (n == 0 || (errno != EINTR && errno != EAGAIN))
    open = false;
}

namespace {

// The argument and environment vectors of a run, built before the fork.
struct Command {
  std::vector<std::string> argText, envText;
  std::vector<char*> argv, envp;
  Command(const std::string& program, const std::vector<std::string>& args,
          const RunOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) env[std::string(*e, eq - *e)] = eq + 1;
    }
    // Removal comes before setting, so a name in both options ends up set.
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.setEnv) env[name] = value;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // Pointers are taken only once envText is complete, because a growing vector moves its
    // strings; argText is handled the same way.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    argText.push_back(program);
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);
  }
  Command(const Command&) = delete;  // argv and envp point into the texts
  Command& operator=(const Command&) = delete;
  // In the child: changes to options.cwd and executes.
  [[noreturn]] void Exec(const RunOptions& options) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // execve does not search PATH, and a relative program is resolved after the chdir, against
    // options.cwd.
    execve(argText[0].c_str(), argv.data(), envp.data());
    // _exit skips the static destructors, which in the forked child would delete the parent's
    // private directories.
    _exit(127);
  }
};

}  // namespace

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options) {
  // Built before fork because another thread may hold the allocator's lock at that moment, and
  // allocating in the child could then hang.
  Command command(program, args, options);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    command.Exec(options);
  }
  // The caller must wait for this pid; it is negative when fork failed.
  return pid;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) || pipe(errPipe) || pipe(inPipe)) return result;
  Command command(program, args, options);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must drop its copy of inPipe[1] as well, or its standard input would never reach
    // end of file.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) close(fd);
    command.Exec(options);
  }
  // While the parent held these write ends, the loop below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (!options.input.empty()) {
    // A child that ends without reading its input would otherwise kill the test process with
    // SIGPIPE. The signal stays ignored afterwards.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored = write(inPipe[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(inPipe[1]);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // poll skips an entry whose descriptor is -1, so a finished stream does not wake it again. The
    // loop lasts until both streams close, which includes copies held by the child's own children.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    // POLLHUP can come without POLLIN once the writer is gone; the read is still needed to notice
    // the end.
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)))
      DrainInto(outPipe[0], result.out, outOpen);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)))
      DrainInto(errPipe[0], result.err, errOpen);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
