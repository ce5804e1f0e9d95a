/*
 * Runs real threads through DosCreateThread and checks their ids, stack size, stop flag and end. A
 * test and its thread share an object on the test's stack and take turns through atomic flags: the
 * thread writes its plain fields first and then sets a flag, so the test may read them without a
 * lock once it has seen that flag. The threads are detached and cannot be joined, so a test has to
 * wait for the thread's last access before the object goes out of scope.
 */
#include "platform/dos/thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

// thread.h does not declare this function, so it is declared here, with the C linkage of its
// definition.
extern "C" int VxThreadStopped(void);

namespace {

void WaitUntil(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Probe {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  TID seenTid = 0;
  // Starts true, and lookedUpAtEnd starts at -1, so a thread that did not write them fails the
  // checks instead of passing by default.
  bool stoppedAtStart = true;
  bool stoppedAtEnd = false;
  int exportedAtEnd = 0;
  int lookedUpAtEnd = -1;
};

void ProbeThread(ULONG_PTR param) {
  Probe* probe = reinterpret_cast<Probe*>(param);
  probe->seenTid = DosQueryThreadId();
  probe->stoppedAtStart = DosThreadStopped();
  probe->started = true;
  WaitUntil(probe->release);
  probe->stoppedAtEnd = DosThreadStopped();
  probe->exportedAtEnd = VxThreadStopped();
  // As a module loaded at run time finds it in the program.
  if (auto lookedUp = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "VxThreadStopped")))
    probe->lookedUpAtEnd = lookedUp();
  // Must stay the last access to the probe: once the test sees it, it may return and destroy the
  // object.
  probe->done = true;
}

TEST(Thread, MainThreadIsOneAndNeverStopped) {
  EXPECT_EQ(DosQueryThreadId(), 1u);
  EXPECT_FALSE(DosThreadStopped());
  EXPECT_EQ(VxThreadStopped(), 0);
  EXPECT_EQ(DosKillThread(1), static_cast<APIRET>(ERROR_INVALID_THREADID));
}

TEST(Thread, StartsWithItsParameterAndASmallDistinctId) {
  Probe probes[3];
  std::set<TID> ids;
  for (Probe& probe : probes) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, ProbeThread, reinterpret_cast<ULONG_PTR>(&probe),
                              CREATE_READY | STACK_SPARSE, 40960),
              0u);
    WaitUntil(probe.started);
    EXPECT_EQ(probe.seenTid, tid);
    EXPECT_GT(tid, 1u);
    // Ids come from a counter that starts at 2 and not from the system's thread ids, so they stay
    // small.
    EXPECT_LT(tid, 1000u);
    ids.insert(tid);
  }
  EXPECT_EQ(ids.size(), 3u);
  for (Probe& probe : probes) {
    probe.release = true;
    WaitUntil(probe.done);
    EXPECT_FALSE(probe.stoppedAtStart);
    EXPECT_FALSE(probe.stoppedAtEnd);
  }
}

TEST(Thread, NullFunctionIsRefused) {
  TID tid = 0;
  EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 40960),
            static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

// A stack asked for as 40 KiB carries far more than that.
void DeepStackThread(ULONG_PTR param) {
  // 512 KiB would overrun the 40 KiB asked for but fits in 1 MiB. volatile keeps the writes, which
  // touch the frame every 4096 bytes, from being optimized away.
  volatile char frame[512 * 1024];
  for (size_t i = 0; i < sizeof frame; i += 4096) frame[i] = static_cast<char>(i);
  reinterpret_cast<std::atomic<bool>*>(param)->store(frame[4096] == static_cast<char>(4096));
}

TEST(Thread, SmallStackIsRaisedToOneMebibyte) {
  std::atomic<bool> survived{false};
  TID tid = 0;
  ASSERT_EQ(
      DosCreateThread(&tid, DeepStackThread, reinterpret_cast<ULONG_PTR>(&survived), 0, 40960), 0u);
  WaitUntil(survived);
}

TEST(Thread, KillStopsOnlyThatThreadAndOnlyWhileItRuns) {
  Probe killed, spared;
  TID killedTid = 0, sparedTid = 0;
  ASSERT_EQ(DosCreateThread(&killedTid, ProbeThread, reinterpret_cast<ULONG_PTR>(&killed), 0, 0),
            0u);
  ASSERT_EQ(DosCreateThread(&sparedTid, ProbeThread, reinterpret_cast<ULONG_PTR>(&spared), 0, 0),
            0u);
  WaitUntil(killed.started);
  WaitUntil(spared.started);

  // The thread is held in its wait for release, so it is surely still listed. The call only sets
  // its flag; the thread runs on and records what it sees.
  EXPECT_EQ(DosKillThread(killedTid), 0u);
  killed.release = spared.release = true;
  WaitUntil(killed.done);
  WaitUntil(spared.done);
  EXPECT_TRUE(killed.stoppedAtEnd);
  EXPECT_EQ(killed.exportedAtEnd, 1);
  EXPECT_EQ(killed.lookedUpAtEnd, 1);
  EXPECT_EQ(spared.lookedUpAtEnd, 0);
  EXPECT_FALSE(spared.stoppedAtEnd);
  EXPECT_EQ(spared.exportedAtEnd, 0);
  EXPECT_FALSE(DosThreadStopped());

  // Once ended, and for an id never handed out, the answer is 309.
  for (int i = 0; i < 1000 && DosKillThread(killedTid) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The thread sets done before it takes itself off the list, so for a moment DosKillThread may
  // still return 0; the loop above rides that out.
  EXPECT_EQ(DosKillThread(killedTid), static_cast<APIRET>(ERROR_INVALID_THREADID));
  EXPECT_EQ(DosKillThread(999999), static_cast<APIRET>(ERROR_INVALID_THREADID));
}

// A thread that ends once it sees it was stopped.
void UntilStopped(ULONG_PTR param) {
  auto* started = reinterpret_cast<std::atomic<bool>*>(param);
  *started = true;
  while (!DosThreadStopped()) std::this_thread::yield();
}

TEST(Thread, WaitThreadEndReturnsWhenAStoppedThreadHasEndedAndNotBefore) {
  std::atomic<bool> started{false};
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, UntilStopped, reinterpret_cast<ULONG_PTR>(&started), 0, 0), 0u);
  WaitUntil(started);
  // Still running: the wait gives up at its bound.
  EXPECT_FALSE(DosWaitThreadEnd(tid, 1));
  EXPECT_EQ(DosKillThread(tid), 0u);
  // The bound only limits a failure; the end is what the wait returns on.
  EXPECT_TRUE(DosWaitThreadEnd(tid, 60000));
  EXPECT_EQ(DosKillThread(tid), static_cast<APIRET>(ERROR_INVALID_THREADID));
  // An id that is not listed meets the condition at once, so even a bound of 0 gives true.
  EXPECT_TRUE(DosWaitThreadEnd(999999, 0));
}

}  // namespace
