/*
 * Creates users and groups by running the system tools, then looks up their ids by name. The
 * constructors set made last, after creation and lookup have both succeeded, so a test that checks
 * it does not take the default id 0 for a real one. A test acts as the user in two ways: As builds
 * a command line for another program, and AsUser runs a callable in a forked child and brings its
 * string back through a pipe.
 */
#include "testing/throwawayuser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "testing/testsupport.h"

namespace testing_support {

namespace {

std::atomic<int> serial{0};

// Short and unique on the machine: user and group names end at 32 bytes.
std::string FreshName(const char* kind) {
  // For example vxtu1234x0: the pid keeps concurrent processes apart, the counter the names within
  // one process.
  return std::string("vxt") + kind + std::to_string(getpid()) + "x" + std::to_string(serial++);
}

bool Succeeds(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args).status == 0;
}

}  // namespace

ThrowawayGroup::ThrowawayGroup() {
  if (geteuid() != 0) return;
  name = FreshName("g");
  if (!Succeeds("/usr/sbin/groupadd", {name})) return;
  struct group* entry = getgrnam(name.c_str());
  if (entry == nullptr) return;
  gid = entry->gr_gid;
  made = true;
}

ThrowawayGroup::~ThrowawayGroup() {
  if (made) Succeeds("/usr/sbin/groupdel", {name});
}

ThrowawayUser::ThrowawayUser(const std::string& group) {
  if (geteuid() != 0) return;
  name = FreshName("u");
  std::vector<std::string> args = {"-M", "-U", "-s", "/usr/sbin/nologin"};
  if (!group.empty()) args.insert(args.end(), {"-G", group});
  args.push_back(name);
  if (!Succeeds("/usr/sbin/useradd", args)) return;
  struct passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr) return;
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  made = true;
}

ThrowawayUser::~ThrowawayUser() {
  if (made) Succeeds("/usr/sbin/userdel", {name});
}

std::vector<std::string> ThrowawayUser::As(const std::string& program,
                                           const std::vector<std::string>& args) const {
  // These are setpriv options without setpriv itself, which the caller runs with this list as its
  // arguments; "--" keeps program's own flags from being read as options.
  std::vector<std::string> line = {"--reuid=" + std::to_string(uid),
                                   "--regid=" + std::to_string(gid), "--init-groups", "--",
                                   program};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::string AsUser(const ThrowawayUser& user, const std::function<std::string()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return "child failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    // The uid goes last, because after it the child lacks the privilege to change its groups.
    if (initgroups(user.name.c_str(), user.gid) != 0 || setgid(user.gid) != 0 ||
        setuid(user.uid) != 0)
      _exit(1);
    std::string answer = work();
    if (write(channel[1], answer.data(), answer.size()) < 0) _exit(1);
    _exit(0);
  }
  // With this write end still open in the parent, the read loop below would never see the end.
  close(channel[1]);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) answer.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return answer;
}

}  // namespace testing_support
