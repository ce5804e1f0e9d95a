// The kit's locks: only root and the lock directory's group use them, a
// refusal names the holder or what sits at the lock's place, nothing
// planted is followed or changed, and a wait ends when the holder lets go.
#include "platform/kit/kitlock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testing/testsupport.h"
#include "testing/throwawayuser.h"

using testing_support::AsUser;
using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::SomeoneWaitsForLock;
using testing_support::TempDir;
using testing_support::ThrowawayGroup;
using testing_support::ThrowawayUser;
using testing_support::WriteFile;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A lock directory as the package makes it: root's, writable by the group.
struct SharedLockDirectory {
  // The order of the members matters: path is built from root and env from path, and on
  // destruction env goes first, while the directory it names is still there.
  TempDir root;
  std::string path = root / "locks";
  ScopedEnv env{"VXKIT_LOCK_DIR", path};
  explicit SharedLockDirectory(gid_t group) {
    // Users other than the owner must be able to pass through the parent directory, or they would
    // fail before the checks on path are reached.
    chmod(root.path().c_str(), 0755);
    mkdir(path.c_str(), 0775);
    chown(path.c_str(), 0, group);
    // mkdir's mode is cut by the umask (0775 under 022 is 0755, which the group could not write
    // to), so the mode is set again.
    chmod(path.c_str(), 0775);
  }
};

// A holder in another process: takes the lock, says so, and lets go when
// told (a byte on its pipe) or when killed.
struct OtherHolder {
  pid_t pid = -1;
  int tell = -1;
  bool held = false;
  // Returns only after the child has answered or ended, so held is settled before the test goes
  // on. One pipe carries the answer back, the other the word to let go.
  explicit OtherHolder(const std::string& name) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      KitLock lock;
      std::string cause;
      char answer = TakeKitLock(name, 0, lock, cause) == KITLOCK_TAKEN ? 'y' : 'n';
      // The child leaves by _exit throughout, so that it runs none of the destructors and exit
      // handlers it copied from the test process.
      if (write(fromChild[1], &answer, 1) != 1) _exit(1);
      char go;
      // End of file reads as 0 and not as an error, so the child also lets go properly when the
      // parent merely closes its end.
      if (read(toChild[0], &go, 1) < 0) _exit(1);
      ReleaseKitLock(lock);
      _exit(0);
    }
    close(toChild[0]);
    // With this end still open in the parent, the read below would wait for ever if the child died
    // without answering.
    close(fromChild[1]);
    tell = toChild[1];
    char answer = 'n';
    held = read(fromChild[0], &answer, 1) == 1 && answer == 'y';
    close(fromChild[0]);
  }
  void LetGo() {
    char go = 'g';
    if (tell >= 0 && write(tell, &go, 1) != 1) ADD_FAILURE() << "holder gone";
  }
  ~OtherHolder() {
    if (pid <= 0) return;
    // Must come before waitpid: closing the pipe is what ends the child's read when LetGo was not
    // called, and waitpid would otherwise never return.
    close(tell);
    waitpid(pid, nullptr, 0);
  }
};

TEST(KitLock, ASecondTakerIsRefusedWithTheHolderNamedUntilItLetsGo) {
  // The pid keeps the name apart from that of another test process that uses the same lock
  // directory.
  std::string name = "test-" + std::to_string(getpid()) + ".lock";
  std::string path = KitLockDirectory() + "/" + name;
  KitLock first, second;
  std::string cause;
  ASSERT_EQ(TakeKitLock(name, 0, first, cause), KITLOCK_TAKEN) << cause;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_TRUE(Contains(ReadFile(path), "pid=" + std::to_string(getpid()) + "\n"));

  // A flock belongs to the open file and each take opens the file anew, so a second take within
  // one process is refused just as another process would be.
  EXPECT_EQ(TakeKitLock(name, 0, second, cause), KITLOCK_HELD);
  // rfind with position 0 can match only at the very start, so this tests a prefix. The user's
  // name is left out, as it depends on who runs the test.
  EXPECT_EQ(cause.rfind(path + " is held by " + program_invocation_short_name + " (pid " +
                            std::to_string(getpid()) + ", user ",
                        0),
            0u)
      << cause;
  EXPECT_TRUE(Contains(cause, ") since 20")) << cause;
  std::string last;
  EXPECT_EQ(LastKitLockRefusal(last), KITLOCK_HELD);
  EXPECT_EQ(last, cause);

  ReleaseKitLock(first);
  EXPECT_FALSE(Exists(path));  // the holder removes its file
  ASSERT_EQ(TakeKitLock(name, 0, second, cause), KITLOCK_TAKEN) << cause;
  ReleaseKitLock(second);

  // The longer record of a holder that was killed is replaced whole.
  WriteFile(path, "pid=4000000\nuser=" + std::string(200, 'u') + "\nprogram=gone\nsince=then\n");
  // The file written above has to pass for a lock the kit made, or it would be refused as planted:
  // it needs the lock directory's group, mode 0660 and an accepted owner.
  struct stat dir;
  ASSERT_EQ(stat(KitLockDirectory().c_str(), &dir), 0);
  ASSERT_EQ(chown(path.c_str(), geteuid(), dir.st_gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  // The record names a holder, but no process has a flock on the file. The flock alone decides;
  // the record serves only the words of a refusal.
  ASSERT_EQ(TakeKitLock(name, 0, second, cause), KITLOCK_TAKEN) << cause;
  std::string record = ReadFile(path);
  EXPECT_EQ(record.rfind("pid=" + std::to_string(getpid()) + "\nuser=", 0), 0u) << record;
  // Four lines are pid, user, program and since. Had the old record not been cut, its longer text
  // would show behind the new one and add to the count.
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 4) << record;
  EXPECT_FALSE(Contains(record, "gone")) << record;
  ReleaseKitLock(second);
}

TEST(KitLock, WhatIsNoLockTheKitMadeIsRefusedUntouched) {
  TempDir dir;
  std::string locks = dir / "locks";
  // Mode 0700 and the caller as owner satisfy the check of the directory, so each refusal below
  // comes from the entry in it.
  ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
  ScopedEnv env("VXKIT_LOCK_DIR", locks);
  std::string at = locks + "/planted.lock";
  WriteFile(dir / "precious", "keep");
  // This is the mode of a real lock, so the second name of this file cannot be turned down for its
  // mode, only for its two links.
  chmod((dir / "precious").c_str(), 0660);
  struct Case {
    const char* what;
    // Makes the entry at the lock's name and returns 0 on success, as the system calls it ends
    // with do.
    std::function<int()> plant;
    std::string said;  // what the refusal calls it
  } cases[] = {
      {"link to a file", [&] { return symlink((dir / "precious").c_str(), at.c_str()); },
       "a symbolic link"},
      {"dangling link", [&] { return symlink((dir / "made").c_str(), at.c_str()); },
       "a symbolic link"},
      {"FIFO", [&] { return mkfifo(at.c_str(), 0660); }, "a FIFO"},
      {"directory", [&] { return mkdir(at.c_str(), 0770); }, "a directory"},
      {"second name of a file", [&] { return link((dir / "precious").c_str(), at.c_str()); },
       "a file of 2 links"},
      {"file every user may read",
       [&] {
         WriteFile(at, "");
         return chmod(at.c_str(), 0644);
       },
       "a file of mode 0644, not 0660"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.plant(), 0);
    KitLock lock;
    std::string cause;
    // The wait of 5 seconds is never begun: the entry is refused while it is examined, before any
    // flock is tried.
    EXPECT_EQ(TakeKitLock("planted.lock", 5, lock, cause), KITLOCK_UNUSABLE);
    EXPECT_EQ(cause, at + " is not a lock the kit made: it is " + c.said);
    EXPECT_EQ(ReadFile(dir / "precious"), "keep");
    // Had the dangling link been followed by an open that creates, its target would now exist.
    EXPECT_FALSE(Exists(dir / "made"));
    std::error_code ignored;
    // Frees the name for the next case. For a symbolic link this removes the link and not its
    // target, so "precious" survives for the cases that follow.
    std::filesystem::remove(at, ignored);
  }
}

TEST(KitLock, ALockDirectoryOthersCouldChangeIsRefused) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    KitLockResult result;
    std::string said;  // begins the cause
  } cases[] = {
      {"writable by every user, sticky",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         // A separate chmod, because the umask would take write permission for others out of
         // mkdir's mode, and that bit is what the case is about. The sticky bit does not excuse
         // it.
         chmod(p.c_str(), 01777);
       },
       KITLOCK_UNUSABLE, " is not a lock directory the kit made: every user may write to it"},
      {"a link to a directory",
       [&](const std::string& p) {
         // The target would be a good lock directory by itself, so the refusal is due to the link
         // alone, which the open does not follow.
         mkdir((dir / "real").c_str(), 0700);
         symlink((dir / "real").c_str(), p.c_str());
       },
       KITLOCK_UNUSABLE, " is not a lock directory the kit made"},
      {"missing", [](const std::string&) {}, KITLOCK_FAILED, "cannot open the lock directory "},
      {"root's, writable by its group",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         // Write permission for the group is accepted; only that for every user is a fault.
         chmod(p.c_str(), 0775);
       },
       KITLOCK_TAKEN, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a path of its own, locks0 to locks3, so that nothing one case made is met by
    // the next.
    std::string path = dir / ("locks" + std::to_string(n++));
    c.make(path);
    // A directory named by this variable is not made when it is missing, unlike the kit's own,
    // which is why the missing one ends in KITLOCK_FAILED.
    ScopedEnv env("VXKIT_LOCK_DIR", path);
    KitLock lock;
    std::string cause;
    EXPECT_EQ(TakeKitLock("x.lock", 0, lock, cause), c.result) << cause;
    EXPECT_TRUE(Contains(cause, c.said)) << cause;
    // Does nothing after a refusal, since the lock's fd is then still -1.
    ReleaseKitLock(lock);
  }
}

// The package's directory: root and group vxkit.  A member shares every lock
// with root; a user outside the group is refused at once, in words that say
// so, and never changes a lock of root's.
TEST(KitLock, OnlyRootAndTheGroupUseTheLocks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make users";
  ThrowawayGroup group;
  ASSERT_TRUE(group.made);
  ThrowawayUser member(group.name), outsider;
  ASSERT_TRUE(member.made && outsider.made);
  SharedLockDirectory shared(group.gid);

  KitLock rootLock;
  std::string cause;
  ASSERT_EQ(TakeKitLock("held.lock", 0, rootLock, cause), KITLOCK_TAKEN) << cause;
  std::string record = ReadFile(shared.path + "/held.lock");

  auto attempt = [](const char* name) {
    // Result and cause travel back as one string, the result as its number: a refusal as
    // KITLOCK_UNUSABLE begins with "2 ", a held lock with "1 ", a taken one with "0 ".
    return [name] {
      KitLock lock;
      std::string why;
      KitLockResult result = TakeKitLock(name, 0, lock, why);
      ReleaseKitLock(lock);
      return std::to_string(result) + " " + why;
    };
  };
  // Mode 0775 lets the outsider open the directory for reading, so the refusal comes from the
  // later test for write access, whose message names the directory's group.
  const std::string refusal = "the kit's locks in " + shared.path + " are for root and the group " +
                              group.name + " only; " + outsider.name + " is in neither";
  struct Case {
    const ThrowawayUser& user;
    const char* lock;
    std::string answer;
  } cases[] = {
      {outsider, "held.lock", std::to_string(KITLOCK_UNUSABLE) + " " + refusal},
      {outsider, "free.lock", std::to_string(KITLOCK_UNUSABLE) + " " + refusal},
      {member, "free.lock", std::to_string(KITLOCK_TAKEN) + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.name + " " + c.lock);
    // The outsider gets the same answer for a held and a free lock, because the directory is
    // checked before any lock file is looked at.
    EXPECT_EQ(AsUser(c.user, attempt(c.lock)), c.answer);
  }
  // A member meets root's lock as held, and is told by whom.
  std::string held = AsUser(member, attempt("held.lock"));
  EXPECT_EQ(
      held.rfind(std::to_string(KITLOCK_HELD) + " " + shared.path + "/held.lock is held by ", 0),
      0u)
      << held;
  EXPECT_TRUE(Contains(held, ", user root) since ")) << held;

  // Nothing of root's changed, and the outsider made nothing.
  EXPECT_EQ(ReadFile(shared.path + "/held.lock"), record);
  // The member's free.lock is missing from the list because letting go removes the file.
  EXPECT_EQ(ListDir(shared.path), std::vector<std::string>{"held.lock"});
  ReleaseKitLock(rootLock);

  // A lock file a member left behind (its run was killed) serves root.
  std::string left = AsUser(member, [] {
    KitLock lock;
    std::string why;
    // KitLock has no destructor that lets go, so when this process ends the kernel drops the flock
    // and the file stays behind, as after a kill.
    TakeKitLock("left.lock", 0, lock, why);
    return why;  // ends without letting go
  });
  EXPECT_EQ(left, "");
  KitLock again;
  // The file belongs to the member, not to root, and is accepted because its owner is in the
  // directory's group and its mode and group are those of a lock.
  EXPECT_EQ(TakeKitLock("left.lock", 0, again, cause), KITLOCK_TAKEN) << cause;
  ReleaseKitLock(again);

  // A file of a user outside the group at the lock's place is no kit lock.
  std::string foreign = shared.path + "/foreign.lock";
  WriteFile(foreign, "");
  chmod(foreign.c_str(), 0660);
  // Mode, group and link count are now those of a real lock, which leaves the owner as the only
  // ground for refusal.
  chown(foreign.c_str(), outsider.uid, group.gid);
  EXPECT_EQ(TakeKitLock("foreign.lock", 0, again, cause), KITLOCK_UNUSABLE);
  EXPECT_EQ(cause, foreign + " is not a lock the kit made: it is a file of user " + outsider.name);
}

// Runs that make, take and remove one lock at once, each under a umask
// that would hide the file from the group, only ever meet it taken or held:
// none sees another's file half made and takes it for a planted one.
TEST(KitLock, RunsAtOnceMeetTheLockTakenOrHeldNeverHalfMade) {
  std::string name = "race-" + std::to_string(getpid()) + ".lock";
  const int kRuns = 12, kTurns = 200;
  std::vector<pid_t> runs;
  std::vector<int> answers;
  for (int i = 0; i < kRuns; ++i) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(channel[0]);
      // Under this umask a file asked for with 0660 begins as 0600 until fchmod corrects it. If it
      // had its name before that, another run would refuse it for its mode.
      umask(077);
      std::string odd;
      for (int turn = 0; turn < kTurns && odd.empty(); ++turn) {
        KitLock lock;
        std::string cause;
        // With no wait a loser gets KITLOCK_HELD at once and goes on to its next turn, which keeps
        // the runs colliding.
        KitLockResult result = TakeKitLock(name, 0, lock, cause);
        if (result != KITLOCK_TAKEN && result != KITLOCK_HELD) odd = cause;
        ReleaseKitLock(lock);
      }
      // When nothing odd happened this writes no bytes, and the parent reads only the end of file.
      if (write(channel[1], odd.data(), odd.size()) < 0) _exit(1);
      _exit(0);
    }
    // Closed before the next fork, so that no later child inherits it: the reading loop below ends
    // only when every copy of the write end is closed.
    close(channel[1]);
    runs.push_back(pid);
    answers.push_back(channel[0]);
  }
  for (int i = 0; i < kRuns; ++i) {
    std::string odd;
    char buffer[256];
    ssize_t n;
    while ((n = read(answers[i], buffer, sizeof buffer)) > 0) odd.append(buffer, n);
    close(answers[i]);
    int status = 0;
    waitpid(runs[i], &status, 0);
    EXPECT_EQ(odd, "") << i;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
  }
  // Neither the lock nor a temporary ".new" file may remain after 2400 turns.
  EXPECT_EQ(ListDir(KitLockDirectory()), std::vector<std::string>{});
}

TEST(KitLock, AWaitEndsWhenTheHolderLetsGoOrAtItsBound) {
  std::string name = "wait-" + std::to_string(getpid()) + ".lock";
  std::string path = KitLockDirectory() + "/" + name;
  {
    // The block ends this holder: its destructor waits for the child to let go and exit, so the
    // name is free for the second holder.
    OtherHolder holder(name);
    ASSERT_TRUE(holder.held);
    KitLock lock;
    std::string cause;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TakeKitLock(name, 1, lock, cause), KITLOCK_HELD);
    // The deadline is counted from a moment inside TakeKitLock, later than start, so a full second
    // must have passed here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(Contains(cause, " is held by ")) << cause;
    EXPECT_TRUE(Contains(cause, "(pid " + std::to_string(holder.pid) + ", ")) << cause;
    // The number is the bound that was asked for, not a measured time.
    EXPECT_TRUE(Contains(cause, "(waited 1 s)")) << cause;
  }
  OtherHolder holder(name);
  ASSERT_TRUE(holder.held);
  KitLockResult result = KITLOCK_FAILED;
  std::string cause;
  KitLock lock;
  // The 120 seconds outlast the 60 of the loop below, so the waiter cannot give up while it is
  // still being watched for. Its result is read only after join.
  std::thread waiter([&] { result = TakeKitLock(name, 120, lock, cause); });
  // Let go only once the waiter is seen waiting on the lock itself.
  auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!SomeoneWaitsForLock(path) && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  EXPECT_TRUE(SomeoneWaitsForLock(path));
  // The holder removes the file before it closes it, so the waiter wins a flock on a file without
  // a name, notices that, and takes the lock again on a new file.
  holder.LetGo();
  waiter.join();
  EXPECT_EQ(result, KITLOCK_TAKEN) << cause;
  EXPECT_TRUE(Contains(ReadFile(path), "pid=" + std::to_string(getpid()) + "\n"));
  ReleaseKitLock(lock);
}

TEST(KitLock, TheWaitOptionIsReadWhereverItStands) {
  // The cases include both sides of the upper bound, 86400 and 86401. strtol would skip the blank
  // in "--wait= 5", so that one is refused by the demand that the value begin with a digit.
  struct Case {
    std::vector<std::string> args;
    bool option;
    std::string error;
    int next;  // the index after the option
    int wait;
  } cases[] = {
      {{"--wait", "30"}, true, "", 1, 30},
      {{"--wait=0"}, true, "", 0, 0},
      {{"--wait=86400"}, true, "", 0, 86400},
      {{"--wait"}, true, "--wait needs a number of seconds", 0, -1},
      {{"--wait", "/Q"},
       true,
       "--wait takes a whole number of seconds from 0 to 86400, not \"/Q\"",
       1,
       -1},
      {{"--wait=-1"},
       true,
       "--wait takes a whole number of seconds from 0 to 86400, not \"-1\"",
       0,
       -1},
      {{"--wait=86401"},
       true,
       "--wait takes a whole number of seconds from 0 to 86400, not \"86401\"",
       0,
       -1},
      {{"--wait= 5"},
       true,
       "--wait takes a whole number of seconds from 0 to 86400, not \" 5\"",
       0,
       -1},
      {{"--waiting"}, false, "", 0, -1},
      {{"/W"}, false, "", 0, -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A known wait that none of the cases asks for, so that an argument which is refused or is no
    // wait option can be seen to leave it alone.
    SetKitLockWait(7);
    std::vector<char*> argv;
    // The pointers lead into the case's own strings, which is why the loop takes the cases without
    // const.
    for (std::string& arg : c.args) argv.push_back(arg.data());
    int index = 0;
    std::string error;
    EXPECT_EQ(ParseWaitOption(static_cast<int>(argv.size()), argv.data(), &index, error), c.option);
    EXPECT_EQ(error, c.error);
    // The index stops on the last argument used, so that a caller's loop can step on as usual: 1
    // after "--wait 30", 0 after "--wait=0".
    EXPECT_EQ(index, c.next);
    // In the table -1 stands for an unchanged wait, which is the 7 set above.
    EXPECT_EQ(KitLockWait(), c.wait == -1 ? 7 : c.wait);
  }
}

}  // namespace
