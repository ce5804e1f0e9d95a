// Interrupted work never passes for done: a windowless vxfix whose setup
// program is killed (SIGKILL) or told to end (SIGTERM to vxfix) at random
// durable steps of an apply with a backup, one without, and a restore, of a
// package with a 1 GB sparse file.  Afterwards the product is as before,
// wholly applied, or half-applied and recorded so; the next run finishes
// or refuses; no setup program is left running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

extern char** environ;

namespace {

const off_t kBig = off_t{1} << 30;

void Install(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

// A sparse file of kBig bytes holding head at its start and tail at its end.
void Sparse(const std::string& path, const std::string& head, const std::string& tail) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), kBig - static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);
}

// What a file holds, read region by region (holes are not read): the
// regions' offsets and bytes, the size, mode and modification time.
std::string Digest(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string digest = std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (!S_ISREG(st.st_mode)) return digest;
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0; fd >= 0;) {
    off_t start = lseek(fd, at, SEEK_DATA);
    if (start < 0) break;
    off_t end = lseek(fd, start, SEEK_HOLE);
    digest += " @" + std::to_string(start) + ":";
    for (off_t p = start; p < end;) {
      ssize_t n = pread(fd, buffer.data(), std::min<off_t>(end - p, buffer.size()), p);
      if (n <= 0) break;
      digest.append(buffer.data(), n);
      p += n;
    }
    at = end;
  }
  if (fd >= 0) close(fd);
  return digest;
}

// Every entry below root but the backup store, and what it holds.
std::map<std::string, std::string> ProductFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = entry.path().string().substr(root.size() + 1);
    if (relative.rfind(".vxbackup", 0) == 0) continue;
    files[relative] = entry.is_directory() ? "dir" : Digest(entry.path());
  }
  return files;
}

// The last line of a JSON record file.
std::string LastRecord(const std::string& path) {
  std::string text = ReadFile(path);
  if (text.empty()) return "";
  size_t end = text.size() - 1;
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The state of a process, from /proc; 0 when it is gone.
char ProcessState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// The children of pid, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(entry.path() / "stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(stat.c_str() + paren + 2, "%*c %d", &parent) == 1 && parent == pid)
      children.push_back(std::stoi(name));
  }
  return children;
}

// Waits until condition holds; the deadline only bounds a failure.
template <typename Condition>
bool Await(Condition condition) {
  return testing_support::WaitUntil(condition, 60000);
}

enum Kind { APPLY_WITH_BACKUP, APPLY_WITHOUT_BACKUP, RESTORE };

// <root>/bin/vxfix with the test build of vxsetup beside it, which stops
// or kills itself at a chosen durable step; a product with an old 1 GB
// sparse file and a package that replaces it, adds files and carries the
// new level marker.
struct Kit {
  TempDir root;
  std::string bin = root / "bin";
  std::string work = root / "work";
  std::string product = root / "product";
  std::string package = root / "package";
  std::string json = root / "var/log/vxkit/vx2karv.jsonl";

  Kit() {
    for (const std::string& directory :
         {bin, work, product + "/bin", package + "/bin", package + "/new"})
      MakeDirs(directory);
    Install(BuildPath("bin/vxfix"), bin + "/vxfix");
    Install(BuildPath("tests/vxsetup_killable"), bin + "/vxsetup");
    WriteFile(product + "/BUNDLE.LST", "* VX2 4.0 ENU KARV041\n");
    WriteFile(product + "/bin/tool", "old tool\n");
    Sparse(product + "/bin/big", "old head", "old tail");
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
    WriteFile(package + "/bin/tool", "new tool\n");
    WriteFile(package + "/new/added.txt", "added\n");
    Sparse(package + "/bin/big", "new head", "new tail");
  }

  std::map<std::string, std::string> Env(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = {{"ProductDirectory", product},
                                              {"VXKIT_LOCK_DIR", root.path()},
                                              {"XDG_RUNTIME_DIR", root.path()},
                                              {"PATH", root.path()}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  RunResult Vxfix(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extra = {}) {
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "UpdateLog", "VXSETUP_CRASH_AT",
                        "VXSETUP_STOP_AT"};
    options.setEnv = Env(extra);
    return Run(bin + "/vxfix", args, options);
  }

  // vxfix started in the background; its pid.
  pid_t Start(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra) {
    std::vector<std::string> texts = {bin + "/vxfix"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      size_t equals = entry.find('=');
      env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const char* name : {"REMOTE_INSTALL_STATE", "DPATH", "UpdateLog"}) env.erase(name);
    for (const auto& [name, value] : Env(extra)) env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::vector<std::string> Request(Kind kind) const {
    if (kind == RESTORE) return {"/Q", "/U"};
    if (kind == APPLY_WITH_BACKUP) return {"/Q", "/A", package, "/B"};
    return {"/Q", "/A", package};
  }

  bool HalfApplied() const { return Exists(product + "/.vxjournal"); }
};

int ExitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One interrupted run of kind at step, by signo; then the checks.
void Trial(Kind kind, int signo, int step, bool grace = false) {
  Kit kit;
  std::map<std::string, std::string> before = ProductFiles(kit.product);
  if (kind == RESTORE) {
    RunResult applied = kit.Vxfix(kit.Request(APPLY_WITH_BACKUP));
    ASSERT_EQ(applied.status, 0) << applied.err;
  }
  // What the package makes of the product: its files with their bytes,
  // modes and times, over what was there.
  std::map<std::string, std::string> whole = before;
  for (const auto& [relative, digest] : ProductFiles(kit.package)) whole[relative] = digest;

  int status = 0;
  if (signo == SIGKILL) {
    RunResult run = kit.Vxfix(kit.Request(kind), {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    status = run.status;
  } else {
    pid_t vxfix = kit.Start(kit.Request(kind), {{"VXSETUP_STOP_AT", std::to_string(step)}});
    ASSERT_GT(vxfix, 0);
    // The setup program stops itself at the step, or has ended before it.
    pid_t setup = 0;
    bool ended = false;
    ASSERT_TRUE(Await([&] {
      for (pid_t child : ChildrenOf(vxfix))
        if (ProcessState(child) == 'T') setup = child;
      ended = waitpid(vxfix, &status, WNOHANG) == vxfix;
      return setup != 0 || ended;
    }));
    if (!ended) {
      ASSERT_EQ(kill(vxfix, SIGTERM), 0);
      // Let go, it meets the SIGTERM vxfix passed on; kept stopped, it is
      // killed when vxfix's wait for it is over.
      if (!grace) kill(setup, SIGCONT);
      ASSERT_EQ(waitpid(vxfix, &status, 0), vxfix);
      EXPECT_EQ(ProcessState(setup), 0) << "the setup program was left running";
    }
    status = ExitStatus(status);
  }

  std::string record = LastRecord(kit.json);
  bool half = kit.HalfApplied();
  std::map<std::string, std::string> now = ProductFiles(kit.product);
  now.erase(".vxjournal");
  bool asBefore = now == before;
  bool applied = now == whole;
  if (status == 0) {
    EXPECT_TRUE(kind == RESTORE ? asBefore : applied);
    EXPECT_FALSE(half);
    EXPECT_TRUE(Has(record, "\"success\":true")) << record;
    return;
  }
  int killedBy = grace ? SIGKILL : signo;
  EXPECT_EQ(status, 128 + killedBy);
  EXPECT_TRUE(Has(record, "\"success\":false")) << record;
  EXPECT_TRUE(Has(record, "ended by signal " + std::to_string(killedBy))) << record;
  // Never a level the product does not hold.
  EXPECT_EQ(Has(record, "\"half_applied\":true"), half) << record;
  if (half) {
    EXPECT_TRUE(Has(record, "\"level_after\":null")) << record;
    EXPECT_TRUE(Has(record, "half-applied")) << record;
  } else {
    EXPECT_TRUE(asBefore || applied);
  }

  // The next run finishes or refuses.
  if (kind == APPLY_WITHOUT_BACKUP) {
    if (half) {
      RunResult refused = kit.Vxfix({"/Q", "/U"});
      EXPECT_EQ(refused.status, 28) << refused.err;
      EXPECT_TRUE(Has(refused.err, "half-applied")) << refused.err;
    }
    RunResult again = kit.Vxfix(kit.Request(APPLY_WITHOUT_BACKUP));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ProductFiles(kit.product), whole);
  } else {
    RunResult restored = kit.Vxfix({"/Q", "/U"});
    EXPECT_TRUE(restored.status == 0 || restored.status == 12) << restored.err;
    EXPECT_EQ(ProductFiles(kit.product), before);
  }
  EXPECT_FALSE(kit.HalfApplied());
}

// The number of durable steps of kind: the first step at which the test
// build no longer stops.
int StepsOf(Kind kind) {
  for (int step = 1;; ++step) {
    Kit kit;
    if (kind == RESTORE) {
      EXPECT_EQ(kit.Vxfix(kit.Request(APPLY_WITH_BACKUP)).status, 0);
    }
    RunResult run = kit.Vxfix(kit.Request(kind), {{"VXSETUP_CRASH_AT", std::to_string(step)}});
    if (run.status != 128 + SIGKILL || step > 500) return step - 1;
  }
}

TEST(InterruptedRun, KilledOrEndedAtRandomStepsTheProductIsWholeOrBeforeOrHalfAppliedSaidSo) {
  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (Kind kind : {APPLY_WITH_BACKUP, APPLY_WITHOUT_BACKUP, RESTORE}) {
    int steps = StepsOf(kind);
    ASSERT_GE(steps, 4) << kind;
    std::uniform_int_distribution<int> pick(1, steps);
    for (int signo : {SIGKILL, SIGTERM}) {
      for (int trial = 0; trial < 20; ++trial) {
        int step = pick(random);
        SCOPED_TRACE("kind " + std::to_string(kind) + " signal " + std::to_string(signo) +
                     " step " + std::to_string(step));
        Trial(kind, signo, step);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A setup program that does not end after the passed-on SIGTERM is killed
// with its process group when vxfix's wait is over, and the run records it.
TEST(InterruptedRun, ASetupProgramThatDoesNotEndIsKilledAndRecorded) {
  Trial(APPLY_WITH_BACKUP, SIGTERM, 6, true);
}

}  // namespace
