// codepush killed with SIGKILL at moments spread over a refresh: every Code
// Server zip is still a valid zip whose entries are each as before or as
// after, and a second run completes the update.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using namespace codeserver_fixture;
using namespace testing_support;
using ziptesting::Entry;
using Tree = std::map<std::string, std::string>;

namespace {

const char* const ZipNames[] = {"b01.zip", "b02.zip", "b03.zip", "b04.zip"};

// Compressible files, enough that the refresh takes a while.
std::vector<Entry> Files(const std::string& tree, const std::string& version, int count) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    std::string content;
    for (int line = 0; content.size() < 8192; ++line)
      content += version + " " + tree + " file " + std::to_string(i) + " line " +
                 std::to_string(line) + "\n";
    entries.push_back({tree + "/dir" + std::to_string(i % 7) + "/f" + std::to_string(i), content});
  }
  return entries;
}

Zips CodeServerZips() {
  Zips zips;
  for (const char* name : ZipNames) {
    std::vector<Entry> entries = Files("vxlib", "old", 150);
    std::vector<Entry> os2 = Files("os2", "old", 100);
    entries.insert(entries.end(), os2.begin(), os2.end());
    entries.push_back({"other", "kept"});
    zips[name] = entries;
  }
  return zips;
}

Zips PackageZips() {
  Zips zips;
  for (const char* name : ZipNames) {
    std::vector<Entry> entries = Files("vxlib", "new", 200);  // 50 more than before
    std::vector<Entry> os2 = Files("os2", "new", 100);
    entries.insert(entries.end(), os2.begin(), os2.end());
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    zips[upper] = entries;
  }
  zips["B05.ZIP"] = {{"cpyright.dat", "(C) new\n"}};
  return zips;
}

SysLevel Level() {
  SysLevel fields;
  fields.name = NameWithLanguage("VX", "EN_US");
  return fields;
}

// Starts codepush in a process group of its own, output discarded.
pid_t Start(const std::string& log, const std::string& fix, const std::string& server,
            const std::string& cwd) {
  std::string path = BuildPath("bin") + ":/usr/bin:/bin";
  std::string program = BuildPath("bin/codepush");
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    execl(program.c_str(), program.c_str(), log.c_str(), fix.c_str(), server.c_str(), nullptr);
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Waits for codepush and every process it started: this process is their
// subreaper, so each orphan comes back to it.
void ReapGroup(pid_t group) {
  int status;
  while (waitpid(-group, &status, 0) > 0 || errno == EINTR) {
  }
}

// Each entry as before or as after, nothing else.
::testing::AssertionResult OldOrNew(const Tree& now, const Tree& before, const Tree& after) {
  if (now.count("<unreadable>")) return ::testing::AssertionFailure() << now.at("<unreadable>");
  for (const auto& [name, content] : now) {
    auto b = before.find(name);
    auto a = after.find(name);
    if (!(b != before.end() && b->second == content) && !(a != after.end() && a->second == content))
      return ::testing::AssertionFailure() << name << " is neither as before nor as after";
  }
  for (const auto& [name, content] : before)
    if (!now.count(name)) return ::testing::AssertionFailure() << name << " was lost";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(CodepushKill, EveryZipStaysValidAndASecondRunCompletes) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir tmp;
  std::string fix = tmp / "fix";
  MakePackage(fix, "* 5765AB 4.0.0 EN_US FIX01", PackageZips());
  const Zips serverZips = CodeServerZips();

  // One whole run: how long it takes and what the zips hold after it.
  std::string reference = tmp / "reference";
  MakeCodeServer(reference, Level(), serverZips);
  MakeDirs(tmp / "work");
  auto start = std::chrono::steady_clock::now();
  pid_t pid = Start(tmp / "log", fix, reference, tmp / "work");
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::map<std::string, Tree> before, after;
  for (const char* name : ZipNames) {
    after[name] = ZipEntries(reference + "/" + name);
    ASSERT_EQ(after[name].size(), 301u);  // 200 in vxlib/, 100 in os2/, other
  }
  for (const char* name : ZipNames)
    for (const Entry& entry : serverZips.at(name)) before[name][entry.name] = entry.content;

  const int moments = 12;
  for (int i = 1; i <= moments; ++i) {
    std::string server = tmp / ("server" + std::to_string(i));
    std::string work = tmp / ("work" + std::to_string(i));
    MakeCodeServer(server, Level(), serverZips);
    MakeDirs(work);
    pid = Start(tmp / "log", fix, server, work);
    std::this_thread::sleep_for(duration * i / (moments + 1));
    // Odd moments kill codepush alone (its tools run on), even ones the whole
    // group, the tool at work included.
    kill(i % 2 ? pid : -pid, SIGKILL);
    ReapGroup(pid);
    for (const char* name : ZipNames)
      EXPECT_TRUE(OldOrNew(ZipEntries(server + "/" + name), before[name], after[name]))
          << name << " after a kill at moment " << i;

    pid_t again = Start(tmp / "log", fix, server, work);
    ASSERT_EQ(waitpid(again, &status, 0), again);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "moment " << i;
    for (const char* name : ZipNames)
      EXPECT_EQ(ZipEntries(server + "/" + name), after[name]) << name << " moment " << i;
    EXPECT_EQ(ReadFile(server + "/cpyright.dat"), "(C) new\n");
    std::filesystem::remove_all(server);
  }
}
