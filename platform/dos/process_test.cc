// Ending a thread or the process: what is released and what the shell sees.
#include "platform/dos/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dos/thread.h"

namespace {

struct ExitRecord {
  std::mutex* lock;
  std::atomic<bool> reachedAfterExit{false};
};

void ExitHoldingLock(ULONG_PTR param) {
  ExitRecord* record = reinterpret_cast<ExitRecord*>(param);
  std::lock_guard<std::mutex> guard(*record->lock);
  DosExit(EXIT_THREAD, 0);
  record->reachedAfterExit = true;
}

TEST(Thread, ExitEndsTheThreadAndLeavesNoLockHeld) {
  std::mutex lock;
  ExitRecord record{&lock};
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ExitHoldingLock, reinterpret_cast<ULONG_PTR>(&record), 0, 0), 0u);
  // The lock becomes free only by the unwinding of the ended thread.
  for (int i = 0; i < 5000 && DosKillThread(tid) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(DosKillThread(tid), static_cast<APIRET>(ERROR_INVALID_THREADID));
  std::unique_lock<std::mutex> taken(lock, std::defer_lock);
  bool locked = false;
  for (int i = 0; i < 5000 && !(locked = taken.try_lock()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(locked);
  EXPECT_FALSE(record.reachedAfterExit);
}

// The process ends with the kit's exit status for the result.
struct ExitCase {
  ULONG action;
  ULONG result;
  int status;
};

TEST(ThreadDeathTest, ExitOfTheProcessMapsTheResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase cases[] = {
      {EXIT_PROCESS, 0, 0},
      {EXIT_PROCESS, 8, 8},
      {EXIT_PROCESS, 5632, 0x16},                   // 0x1600: the next byte
      {EXIT_PROCESS, static_cast<ULONG>(-6), 250},  // a negative result
      {EXIT_THREAD, 4, 4},                          // the main thread ends the process
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EXIT(DosExit(c.action, c.result), ::testing::ExitedWithCode(c.status), "");
  }
}

}  // namespace
