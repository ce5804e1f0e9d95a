#include "platform/kit/childsignals.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
