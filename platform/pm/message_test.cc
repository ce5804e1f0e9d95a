// Sending and posting: WinSendMsg answers at once, posts from any thread
// arrive in order after the message being handled, item texts are copied
// when posted, and nothing arrives from a stopped thread or for a window
// that has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dos/thread.h"
#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"
#include "testing/messagelog.h"

using dialogdriver::DialogDriver;

namespace {

// Posting and sending are tried on a small dialog with one list box, whose procedure logs what
// reaches it. The log and the answering thread's id are globals: the procedure fills them and the
// tests read them, with the log cleared before each test. The first test runs the dialog beside a
// script thread. The others load it on the test's own thread, which is then the window thread, so
// a post stays queued until that thread gets to handle events.
enum { IDD_QUEUE = 600, ID_LIST = 601 };

const DIALOGITEM QueueItems[] = {
    {ID_LIST, WC_LISTBOX, nullptr, 5, 5, 100, 60, WS_TABSTOP | WS_VISIBLE},
};
const DIALOGRESOURCE QueueDialog = {IDD_QUEUE, "Queue", FCF_TITLEBAR, FS_DLGBORDER, 0,
                                    0,         110,     70,           QueueItems,   1};
const DIALOGRESOURCE* const Dialogs[] = {&QueueDialog};

const ULONG UM_START = WM_USER + 1;  // mp1: threads to start
const ULONG UM_ITEM = WM_USER + 2;   // mp1: thread, mp2: sequence
const ULONG UM_ECHO = WM_USER + 3;   // answered with mp1 + 1
const int kPosts = 200;

MessageLog messages;
// Atomic because the procedure may run on another thread than the one that reads it.
std::atomic<unsigned long> answeringThread{0};

void PostItems(HWND dialog, int thread) {
  for (int i = 0; i < kPosts; ++i) WinPostMsg(dialog, UM_ITEM, MPFROMLONG(thread), MPFROMLONG(i));
}

// UM_START and UM_ITEM leave a trace in the log, while UM_ECHO records the thread it ran on. Other
// messages get the default processing.
MRESULT QueueDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_START: {
      messages.Add(msg, mp1, mp2);
      // Workers post everything while this message is still being handled.
      std::vector<std::thread> workers;
      for (ULONG t = 0; t < LONGFROMMP(mp1); ++t)
        workers.emplace_back(PostItems, hwnd, static_cast<int>(t));
      // Joining here means that all posts have been made before the handler returns, so a post
      // delivered too early would be logged ahead of the marker below.
      for (std::thread& worker : workers) worker.join();
      // This number is just a log entry for the end of the handling; no message with it is sent.
      messages.Add(UM_START + 100, MPVOID, MPVOID);
      return 0;
    }
    case UM_ITEM:
      messages.Add(msg, mp1, mp2);
      return 0;
    case UM_ECHO:
      answeringThread = DosQueryThreadId();
      return MRFROMLONG(LONGFROMMP(mp1) + 1);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { messages.Clear(); }
  DialogDriver driver;
};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {nullptr, 0, Dialogs, 1, nullptr, 0, nullptr, 0};

TEST_F(QueueTest, PostsFromWorkersArriveInOrderAfterTheMessageBeingHandled) {
  driver.RunDialog(QueueDlgProc, IDD_QUEUE, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_QUEUE);
    EXPECT_TRUE(WinPostMsg(dialog, UM_START, MPFROMLONG(3), MPVOID));  // from the script thread
    // Three workers with 200 posts each make 600 entries. The check below needs the complete log.
    ASSERT_TRUE(driver.WaitUntil([] { return messages.Of(UM_ITEM).size() == 3 * kPosts; }));
    std::vector<LoggedMessage> all = messages.All();
    ASSERT_EQ(all[0].msg, UM_START);
    ASSERT_EQ(all[1].msg, UM_START + 100) << "a post arrived while UM_START was being handled";
    // Order is checked for each thread by itself, since the posts of different workers may
    // interleave freely.
    int next[3] = {0, 0, 0};
    for (size_t i = 2; i < all.size(); ++i) {
      int thread = static_cast<int>(all[i].mp1);
      EXPECT_EQ(static_cast<int>(all[i].mp2), next[thread]) << "thread " << thread;
      // Counting on from the number received keeps one gap to one failure: if 5 is missing, 6
      // fails against 5, and 7 is then expected.
      next[thread] = static_cast<int>(all[i].mp2) + 1;
    }
  });
}

TEST_F(QueueTest, SendAnswersAtOnceOnTheWindowThread) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QueueDlgProc, 0, IDD_QUEUE, nullptr);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(dialog, UM_ECHO, MPFROMLONG(41), MPVOID)), 42u);
  EXPECT_EQ(answeringThread.load(), DosQueryThreadId());
  // From another thread the send waits for the window thread's answer.
  std::atomic<ULONG> answer{0};
  std::thread other(
      [&] { answer = LONGFROMMR(WinSendMsg(dialog, UM_ECHO, MPFROMLONG(9), MPVOID)); });
  // The other thread's send blocks until this thread handles events, so joining first would leave
  // both waiting for each other. Zero can mean "no answer yet" because the answer is 10.
  driver.WaitUntil([&] { return answer.load() != 0; });
  other.join();
  EXPECT_EQ(answer.load(), 10u);
  EXPECT_EQ(answeringThread.load(), DosQueryThreadId());
  WinDestroyWindow(dialog);
}

TEST_F(QueueTest, PostedItemTextsAreCopiedWhenPosted) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QueueDlgProc, 0, IDD_QUEUE, nullptr);
  HWND list = WinWindowFromID(dialog, ID_LIST);
  char text[32];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(text, sizeof text, "item %d", i);
    ASSERT_TRUE(WinPostMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text)));
    std::memset(text, 'x', sizeof text - 1);  // the poster reuses its buffer at once
  }
  std::strcpy(text, "renamed");
  // Index 1 exists by the time this is handled, because the three insertions were posted earlier.
  WinPostMsg(list, LM_SETITEMTEXT, MPFROMSHORT(1), MPFROMP(text));
  // Had the posts kept the pointer, every item would show what the buffer holds last instead of
  // its own text.
  std::strcpy(text, "garbage");
  EXPECT_EQ(driver.Items(dialog, ID_LIST),
            (std::vector<std::string>{"item 0", "renamed", "item 2"}));
  WinDestroyWindow(dialog);
}

TEST_F(QueueTest, NothingArrivesFromAStoppedThreadOrForAGoneWindow) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QueueDlgProc, 0, IDD_QUEUE, nullptr);
  // The record starts at -1, so that "not posted yet" differs from both FALSE and TRUE.
  struct Worker {
    HWND dialog;
    std::atomic<bool> go{false};
    std::atomic<int> posted{-1};
  } worker{dialog};
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(
                &tid,
                [](ULONG_PTR arg) {
                  auto* w = reinterpret_cast<Worker*>(arg);
                  while (!w->go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  w->posted = WinPostMsg(w->dialog, UM_ITEM, MPFROMLONG(0), MPFROMLONG(0));
                },
                reinterpret_cast<ULONG_PTR>(&worker), CREATE_READY, 65536),
            0u);
  // The thread is stopped before it is allowed to go on, so its post is sure to come after the
  // stop. Its code still runs on, and WinPostMsg is what refuses.
  ASSERT_EQ(DosKillThread(tid), 0u);
  worker.go = true;
  driver.WaitUntil([&] { return worker.posted.load() != -1; });
  EXPECT_EQ(worker.posted.load(), FALSE);

  // Posted, then the window goes before the post is handled.
  EXPECT_TRUE(WinPostMsg(dialog, UM_ITEM, MPFROMLONG(1), MPFROMLONG(1)));
  // The post was accepted while the window existed. On delivery the dispatcher finds no window for
  // the handle and drops the message.
  WinDestroyWindow(dialog);
  driver.OnWindowThread([] {});
  EXPECT_TRUE(messages.Of(UM_ITEM).empty());
  // With the window gone, a new post is refused at once instead of being queued.
  EXPECT_FALSE(WinPostMsg(dialog, UM_ITEM, MPVOID, MPVOID));
  // The worker's record lives in this stack frame, so the thread must end before the test returns.
  EXPECT_TRUE(DosWaitThreadEnd(tid, 30000));
}

TEST_F(QueueTest, PostsOfAThreadStoppedBeforeTheyAreDeliveredAreDropped) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QueueDlgProc, 0, IDD_QUEUE, nullptr);
  struct Worker {
    HWND dialog;
    std::atomic<int> posted{-1};
    std::atomic<bool> release{false};
  } worker{dialog};
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(
                &tid,
                [](ULONG_PTR arg) {
                  auto* w = reinterpret_cast<Worker*>(arg);
                  // Unlike in the test before, the thread is not stopped yet, so the post is
                  // accepted and takes the thread's stop flag along.
                  w->posted = WinPostMsg(w->dialog, UM_ITEM, MPFROMLONG(2), MPFROMLONG(2));
                  while (!w->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                reinterpret_cast<ULONG_PTR>(&worker), CREATE_READY, 65536),
            0u);
  // No event is handled here: the post waits in the queue while the
  // thread is stopped.
  while (worker.posted.load() == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(worker.posted.load(), TRUE);
  // The stop falls between posting and delivery. The dispatcher reads the flag when it delivers,
  // so the queued message is dropped although WinPostMsg returned TRUE.
  ASSERT_EQ(DosKillThread(tid), 0u);
  // The stopped thread keeps looping until it sees this, so without it the wait at the end could
  // not succeed.
  worker.release = true;
  driver.OnWindowThread([] {});
  EXPECT_TRUE(messages.Of(UM_ITEM).empty());
  WinDestroyWindow(dialog);
  // The worker reads its record to the end: the record outlives it.
  EXPECT_TRUE(DosWaitThreadEnd(tid, 30000));
}
