// Messages: the message queue, sending and posting.  The window system
// starts with the first queue; a send calls the window's procedure at once;
// posted messages travel through Qt's event queue of the window thread, so
// that they arrive in posting order, after the message being handled.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dos/thread.h"
#include "platform/pm/accessible.h"
#include "platform/pm/heldkey.h"
#include "platform/pm/pmprivate.h"
#include "platform/pm/pmstyle.h"

namespace {

// One posted message.  A text for a list item travels as a copy made at
// post time, so that the poster may release its own at once.
class PostedMessage : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const int kind = QEvent::registerEventType();
    return static_cast<QEvent::Type>(kind);
  }
  PostedMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
      : QEvent(Kind()), hwnd(hwnd), msg(msg), mp1(mp1), mp2(mp2) {}
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  bool hasText = false;
  std::string text;
  // The poster's stop flag: a thread stopped after posting is not heard
  // either, however late the message comes to be delivered.
  std::shared_ptr<const std::atomic<bool>> posterStopped;
};

std::atomic<int> pendingPosts{0};

class Dispatcher : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != PostedMessage::Kind()) return QObject::event(event);
    auto* posted = static_cast<PostedMessage*>(event);
    --pendingPosts;
    // A window destroyed after the post gets nothing.
    if (PmFindWindow(posted->hwnd) == nullptr) return true;
    if (posted->posterStopped && posted->posterStopped->load()) return true;
    MPARAM mp2 = posted->hasText ? MPFROMP(posted->text.data()) : posted->mp2;
    WinSendMsg(posted->hwnd, posted->msg, posted->mp1, mp2);
    return true;
  }
};

struct QueueState {
  std::mutex lock;
  HMQ hmq = 0;
  HAB hab = 0;
  QThread* thread = nullptr;
  Dispatcher* dispatcher = nullptr;
  QApplication* app = nullptr;
  bool ownApp = false;
  int count = 0;  // queues asked for on the window thread
};

QueueState& Queue() {
  static QueueState state;
  return state;
}

int appArgc = 1;
char appName[] = "vxkit";
char* appArgv[] = {appName, nullptr};

bool CarriesItemText(ULONG msg) { return msg == LM_INSERTITEM || msg == LM_SETITEMTEXT; }

}  // namespace

bool PmWindowSystemUp() {
  QueueState& q = Queue();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.hmq != 0;
}

bool PmOnWindowThread() {
  QueueState& q = Queue();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.hmq != 0 && QThread::currentThread() == q.thread;
}

HAB PmAnchorBlock() {
  QueueState& q = Queue();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.hab;
}

int PmPendingPosts() { return pendingPosts.load(); }

void PmRunOnWindowThread(const std::function<void()>& fn) {
  Dispatcher* dispatcher;
  {
    QueueState& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    dispatcher = q.dispatcher;
  }
  if (dispatcher == nullptr) return;
  if (PmOnWindowThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(dispatcher, fn, Qt::BlockingQueuedConnection);
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
  QueueState& q = Queue();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.hmq != 0) {
    // One window thread per process: a nested user of the same thread (a
    // program run inside a test) shares its queue; another thread gets none.
    if (QThread::currentThread() != q.thread) return 0;
    ++q.count;
    return q.hmq;
  }
  if (QCoreApplication::instance() == nullptr) {
    q.app = new QApplication(appArgc, appArgv);
    q.ownApp = true;
  } else {
    q.app = qobject_cast<QApplication*>(QCoreApplication::instance());
    q.ownApp = false;
    if (q.app == nullptr) return 0;
  }
  // Windows come and go under the program's control, never Qt's.
  QApplication::setQuitOnLastWindowClosed(false);
  PmInstallStyle();
  PmInstallAccessibility();
  PmInstallHeldKeyGuard();
  q.thread = QThread::currentThread();
  q.dispatcher = new Dispatcher;
  q.hab = hab;
  q.hmq = PmNewHandle();
  q.count = 1;
  return q.hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  {
    QueueState& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    if (hmq == 0 || hmq != q.hmq || QThread::currentThread() != q.thread) return FALSE;
    if (--q.count > 0) return TRUE;
  }
  // Newest first, so that owned dialogs go before their owners.
  std::vector<HWND> open = PmTopLevelWindows();
  for (auto it = open.rbegin(); it != open.rend(); ++it) WinDestroyWindow(*it);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QueueState& q = Queue();
  Dispatcher* dispatcher;
  QApplication* app;
  bool ownApp;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    dispatcher = q.dispatcher;
    app = q.app;
    ownApp = q.ownApp;
    q.dispatcher = nullptr;
    q.app = nullptr;
    q.thread = nullptr;
    q.hmq = 0;
    q.hab = 0;
  }
  // Posts still queued are dropped with the dispatcher.
  QCoreApplication::removePostedEvents(dispatcher);
  pendingPosts = 0;
  delete dispatcher;
  if (ownApp) delete app;
  return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // A thread stopped with DosKillThread is not heard any more.
  if (DosThreadStopped()) return FALSE;
  QueueState& q = Queue();
  // The queue cannot go while a post is under way.
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.dispatcher == nullptr || PmFindWindow(hwnd) == nullptr) return FALSE;
  auto* posted = new PostedMessage(hwnd, msg, mp1, mp2);
  posted->posterStopped = DosThreadStopFlag();
  if (CarriesItemText(msg) && mp2 != nullptr) {
    posted->hasText = true;
    posted->text = static_cast<const char*>(PVOIDFROMMP(mp2));
  }
  ++pendingPosts;
  QCoreApplication::postEvent(q.dispatcher, posted);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!PmOnWindowThread()) {
    // PM carries a send from another thread over to the window's thread
    // and waits for the answer.
    MRESULT result = 0;
    if (PmFindWindow(hwnd) == nullptr) return 0;
    PmRunOnWindowThread([&] { result = WinSendMsg(hwnd, msg, mp1, mp2); });
    return result;
  }
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return 0;
  if (window->cls == WC_FRAME) {
    if (window->proc != nullptr) return window->proc(hwnd, msg, mp1, mp2);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
  return PmControlProc(window, msg, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  if (item == 0) return 0;
  return WinSendMsg(item, msg, mp1, mp2);
}
