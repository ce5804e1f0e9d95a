#include "platform/kit/childsignals.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"

extern char** environ;

// A child that sleeps until a signal ends it, started as the platform
// starts sessions (posix_spawn returns once the child runs its program).
static pid_t StartSleeper() {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

TEST(ChildSignals, TermIsPassedOnToTheChildAndTheRunLives) {
  BeginChildSignals();
  pid_t child = StartSleeper();
  ASSERT_GT(child, 0);
  SetChildSignalTarget(child);
  kill(getpid(), SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(CaughtSignal(), SIGTERM);
  EndChildSignals();
}

TEST(ChildSignals, ASignalBeforeTheChildStartsReachesItAtOnce) {
  BeginChildSignals();
  kill(getpid(), SIGINT);
  kill(getpid(), SIGHUP);  // ignored: the test goes on
  pid_t child = StartSleeper();
  ASSERT_GT(child, 0);
  SetChildSignalTarget(child);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child started after the hang-up was ignored keeps ignoring it, so
  // only the passed-on SIGINT ends it.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EndChildSignals();
}

// A shell in a process group of its own that ignores SIGTERM, as its
// child does, as a setup program that does not end might; returned once
// the shell says both are set up.
static pid_t StartStubbornGroup() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                  const_cast<char*>("trap '' TERM; sleep 60 & echo ready; wait"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  char word[6] = {};
  bool said = failed == 0 && read(ready[0], word, 5) == 5;
  close(ready[0]);
  return said ? pid : -1;
}

TEST(ChildSignals, AChildThatDoesNotEndIsKilledWithItsGroupAfterTheGrace) {
  BeginChildSignals(1);
  EXPECT_TRUE(ChildSignalsActive());
  pid_t child = StartStubbornGroup();
  ASSERT_GT(child, 0);
  SetChildSignalTarget(child);
  kill(getpid(), SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The shell's own child went with it; the deadline only bounds a failure.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kill(-child, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kill(-child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EndChildSignals();
  EXPECT_FALSE(ChildSignalsActive());
}
