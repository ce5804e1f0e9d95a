// The dialog test driver: script calls carried over to the window thread,
// Qt input events as a user makes them, and readers of what is on screen.
#include "testing/dialogdriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/thread.h"
#include "platform/pm/pm.h"
#include "platform/pm/qtbridge.h"

namespace dialogdriver {

namespace {

using Clock = std::chrono::steady_clock;

// Limits how long a script call may wait to begin. A call already running when the time is up is
// waited for without a limit, so this is no bound on slow actions.
const int kCallTimeoutMs = 60000;

// One call carried over to the window thread.  The call usually refers to
// the script's own locals, so a call the script stopped waiting for must
// never run later: one that has not begun by then is dropped, and one that
// has begun is waited for to its end.
struct Sync {
  // Guards done and dropped, and the step of phase from 0 to 1. Because Begin and the end of Wait
  // both hold it, a call is either begun or dropped, not both.
  std::mutex lock;
  std::condition_variable signal;
  bool done = false;
  bool dropped = false;
  // Atomic because Do sets it to 2 and WatchForModalLoop reads it without taking the lock.
  std::atomic<int> phase{0};  // 0 waiting, 1 running, 2 returned
  // May be called twice for one call: first when a modal loop is noticed, again when the action
  // has returned at last. The second call changes nothing, since done stays true.
  void Finish() {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    signal.notify_all();
  }
  // Window thread: whether the call may still run; it counts as running.
  bool Begin() {
    std::lock_guard<std::mutex> guard(lock);
    if (dropped) return false;
    phase = 1;
    return true;
  }
  // Script thread: true when the call has finished (or counts as finished)
  // in time, false when it was dropped before it began.
  bool Wait(int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    if (signal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return done; }))
      return true;
    // The time is up. With 60000 ms, a call still queued at that moment is dropped, and Begin will
    // refuse it later; a call begun just before has phase 1 and falls through to the wait below.
    if (phase == 0) {
      dropped = true;
      return false;
    }
    // No time limit here: the running call may still use the script's locals, so the script must
    // not go on and leave their scope.
    signal.wait(guard, [this] { return done; });
    return true;
  }
};

QString StripMnemonic(QString text) {
  // Removes the last & of each run. "&Save" becomes "Save", and "A && B" is already "A & B" after
  // this step. The next line matters for longer runs: "&&&Save" becomes "&&Save" here and "&Save"
  // there.
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  text.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return text;
}

std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

// Gives the offered frame parts as words in a fixed order, so that tests can compare the whole
// string. A customized window with only the title and close hints gives "title close"; a plain
// window without customizing gives all four words.
std::string FrameWords(const QWidget* window) {
  Qt::WindowFlags flags = window->windowFlags();
  std::string words;
  auto add = [&words](bool offered, const char* word) {
    if (!offered) return;
    if (!words.empty()) words += ' ';
    words += word;
  };
  // Without CustomizeWindowHint a window manager offers what it likes; a
  // sheet (as Qt makes a window-modal message box) gets no title bar from
  // a Wayland client's decorations.
  bool customized = (flags & Qt::CustomizeWindowHint) != 0;
  // The type is compared whole after masking, because Qt::Sheet shares bits with other window
  // types and a plain bit test would match those too.
  bool sheet = (flags & Qt::WindowType_Mask) == Qt::Sheet;
  add(!sheet && (!customized || (flags & Qt::WindowTitleHint)), "title");
  add(!customized || (flags & Qt::WindowCloseButtonHint), "close");
  add(!customized || (flags & Qt::WindowMinimizeButtonHint), "minimize");
  add(!customized || (flags & Qt::WindowMaximizeButtonHint), "maximize");
  return words;
}

MessageBoxInfo Describe(QMessageBox* box) {
  MessageBoxInfo info;
  info.frame = FrameWords(box);
  info.shown = true;
  info.title = Bytes(box->windowTitle());
  info.text = Bytes(box->text());
  QList<QAbstractButton*> buttons = box->buttons();
  // Sorted by position, so the labels read from left to right as on the screen, whatever order Qt
  // lists the buttons in. The positions mean something only once the box has been laid out.
  std::sort(buttons.begin(), buttons.end(),
            [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  for (QAbstractButton* button : buttons)
    info.buttons.push_back(Bytes(StripMnemonic(button->text())));
  switch (box->icon()) {
    case QMessageBox::Warning:
      info.icon = "warning";
      break;
    case QMessageBox::Information:
      info.icon = "information";
      break;
    case QMessageBox::Question:
      info.icon = "question";
      break;
    case QMessageBox::Critical:
      info.icon = "critical";
      break;
    default:
      break;
  }
  return info;
}

// Finds a visible top-level window of type T; a null objectName accepts any name. When several
// match, the last in Qt's list is returned, since the loop does not stop at the first.
template <class T>
T* Showing(const char* objectName) {
  T* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* candidate = qobject_cast<T*>(widget);
    if (candidate == nullptr || !candidate->isVisible()) continue;
    if (objectName != nullptr && candidate->objectName() != QLatin1String(objectName)) continue;
    found = candidate;
  }
  return found;
}

// Visibility is tested because the help window may exist while hidden: CloseInnermost only hides
// it.
QWidget* HelpWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("pmHelpWindow") && widget->isVisible()) return widget;
  return nullptr;
}

// Records every message box as it appears.
class BoxWatch : public QObject {
 public:
  // Guards shown, which the window thread appends to and the script thread copies in
  // MessageBoxesShown.
  std::mutex lock;
  std::vector<MessageBoxInfo> shown;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        // The box's buttons are laid out once it shows; describe it then.
        QPointer<QMessageBox> guarded(box);
        // The guarded pointer turns null if the box is deleted before the timer fires, and such a
        // box is not recorded. Using this as context cancels the timer if the watch itself goes
        // first.
        QTimer::singleShot(0, this, [this, guarded] {
          if (!guarded) return;
          std::lock_guard<std::mutex> hold(lock);
          shown.push_back(Describe(guarded));
        });
      }
    }
    // The event is only observed; returning true would keep it from the box.
    return false;
  }
};

Qt::Key QtKey(DriverKey key) {
  switch (key) {
    // Qt tells the main key, Key_Return, from the keypad key, Key_Enter, so the two need separate
    // driver keys.
    case KEY_ENTER:
      return Qt::Key_Return;
    case KEY_PADENTER:
      return Qt::Key_Enter;
    case KEY_ESCAPE:
      return Qt::Key_Escape;
    case KEY_F1:
      return Qt::Key_F1;
    case KEY_TAB:
      return Qt::Key_Tab;
    case KEY_BACKTAB:
      return Qt::Key_Backtab;
    case KEY_SPACE:
      return Qt::Key_Space;
    case KEY_UP:
      return Qt::Key_Up;
    case KEY_DOWN:
      return Qt::Key_Down;
    case KEY_LEFT:
      return Qt::Key_Left;
    case KEY_RIGHT:
      return Qt::Key_Right;
    case KEY_HOME:
      return Qt::Key_Home;
    case KEY_END:
      return Qt::Key_End;
    case KEY_BACKSPACE:
      return Qt::Key_Backspace;
    case KEY_DELETE:
      return Qt::Key_Delete;
  }
  // Reached only by a value outside the cases above. Without a default label, a compiler that
  // checks enum switches can report a key added without its case.
  return Qt::Key_unknown;
}

// Adds what a real keyboard would report with the key: the keypad flag for the keypad Enter, and
// Shift for the back tab, which is typed as Shift+Tab.
Qt::KeyboardModifiers KeyModifiers(DriverKey key) {
  if (key == KEY_PADENTER) return Qt::KeypadModifier;
  if (key == KEY_BACKTAB) return Qt::ShiftModifier;
  return Qt::NoModifier;
}

}  // namespace

// Carries work between the script thread and the window thread. Do runs an action and settles its
// messages, Ask fetches a value, and Wait repeats Ask until a condition holds. Do and Ask also
// work when called on the window thread itself, where they run the function directly.
struct DialogDriver::State {
  HAB hab = 0;
  // Queued calls aimed at this object run on the thread it lives on, so it must be created on the
  // window thread and live as long as calls may be queued.
  QObject* gui = nullptr;  // lives on the window thread
  BoxWatch* watch = nullptr;

  bool OnWindowThread() const { return QThread::currentThread() == gui->thread(); }

  // Window thread: handles what was posted so far, and what that posted,
  // a few rounds deep.
  void Settle() {
    // Events are processed at least once, even with no posts pending. The limit of 20 rounds ends
    // the loop when handlers keep posting new messages.
    for (int round = 0; round < 20; ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (PmPendingPosts() == 0) break;
    }
  }

  // Settles by queueing itself again instead of looping, so the events already in the queue get
  // their turn between rounds. With posts pending at round 0 it queues round 1, and so on; at
  // round 20 it finishes the call whatever is still pending.
  void PostSettle(std::shared_ptr<Sync> sync, int round) {
    QMetaObject::invokeMethod(
        gui,
        [this, sync, round] {
          if (PmPendingPosts() > 0 && round < 20)
            PostSettle(sync, round + 1);
          else
            sync->Finish();
        },
        Qt::QueuedConnection);
  }

  // Runs an action on the window thread; returns when it has returned and
  // the messages it posted have been handled, or when it runs a modal loop
  // of its own.
  void Do(const std::function<void()>& fn) {
    // Queueing and then waiting here would block the very thread that has to run the call, so the
    // action runs directly.
    if (OnWindowThread()) {
      fn();
      Settle();
      return;
    }
    // Shared ownership, since the queued functions can outlive this call: a dropped action is
    // still in the queue, and one that opened a modal loop returns long after the script has gone
    // on.
    auto sync = std::make_shared<Sync>();
    // The active modal widget and the modal depth, noted on the window thread just before the
    // action starts. The watch compares against them, so a loop that was already open does not
    // count as the action's own.
    auto modalBefore = std::make_shared<std::pair<QWidget*, int>>();
    QMetaObject::invokeMethod(
        gui,
        [this, sync, fn, modalBefore] {
          *modalBefore = {QApplication::activeModalWidget(), PmModalDepth()};
          // The script gave up on this call, so what fn refers to may be gone.
          if (!sync->Begin()) return;
          fn();
          // Set before settling, so that the watch stops and PostSettle alone decides when the
          // call is finished.
          sync->phase = 2;
          PostSettle(sync, 0);
        },
        Qt::QueuedConnection);
    // Queued after the action, so its first check comes either inside an event loop the action
    // runs or after the action has returned. Queued before it, the check would find phase 0 and
    // stop watching.
    WatchForModalLoop(sync, modalBefore);
    if (!sync->Wait(kCallTimeoutMs)) ADD_FAILURE() << "the window thread did not answer";
  }

  // While the action runs, events are handled only inside it: when that is
  // a modal loop it opened (a dialog, a message box, the file dialog), the
  // action counts as done, since it returns only when that loop ends.
  void WatchForModalLoop(std::shared_ptr<Sync> sync,
                         std::shared_ptr<std::pair<QWidget*, int>> before) {
    QMetaObject::invokeMethod(
        gui,
        [this, sync, before] {
          if (sync->phase != 1) return;  // not started yet, or returned: PostSettle ends it
          // Either value changing counts as a new loop. If the action started with no modal widget
          // and depth 0, and a dialog is now running at depth 1, the script is released here while
          // fn is still on the stack.
          if (QApplication::activeModalWidget() != before->first ||
              PmModalDepth() != before->second) {
            sync->Finish();
            return;
          }
          // The action may handle events before it opens its loop, for example while it waits for
          // a window to become active, so the check is repeated every 5 ms as long as it runs.
          QTimer::singleShot(5, gui, [this, sync, before] { WatchForModalLoop(sync, before); });
        },
        Qt::QueuedConnection);
  }

  // Runs a reader on the window thread and brings back its value, or T() and a test failure when
  // the window thread does not answer. There is no watch for modal loops here, so fn must not open
  // one: the script would stay blocked until that loop ended. Such actions belong in Do.
  template <class T>
  T Ask(const std::function<T()>& fn) {
    if (OnWindowThread()) {
      // Called on the window thread itself, a reader first lets the
      // messages posted so far arrive.
      Settle();
      return fn();
    }
    // Held jointly with the queued function, which may still sit in the queue after this call has
    // given up.
    auto result = std::make_shared<T>();
    auto sync = std::make_shared<Sync>();
    QMetaObject::invokeMethod(
        gui,
        [sync, fn, result] {
          if (!sync->Begin()) return;
          *result = fn();
          sync->Finish();
        },
        Qt::QueuedConnection);
    if (!sync->Wait(kCallTimeoutMs)) {
      ADD_FAILURE() << "the window thread did not answer";
      return T();
    }
    // The lock taken in Finish and in Wait makes the value written on the window thread visible
    // here.
    return *result;
  }

  // Polls the condition on the window thread, at least once even with a timeout of 0. The time is
  // checked between polls only, so one slow answer can carry the wait past the limit.
  bool Wait(const std::function<bool()>& condition, int timeoutMs) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (Ask<bool>(condition)) return true;
      if (Clock::now() >= end) return false;
      // The window thread must go on handling events, or the thing waited for could not happen;
      // the script thread can simply sleep.
      if (OnWindowThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Window thread: ends one level of whatever is open, innermost first.
  void CloseInnermost() {
    // A message box comes first because it may stand over a file dialog or a dialog. Each of these
    // two ends the pass, so the loop under it can return before the next level is closed.
    if (auto* box = Showing<QMessageBox>(nullptr)) {
      box->close();
      return;
    }
    if (auto* files = Showing<QFileDialog>(nullptr)) {
      files->reject();
      return;
    }
    // Hiding the help window does not end the pass; a modal dialog is dismissed in the same call.
    if (QWidget* help = HelpWindow()) help->hide();
    std::vector<HWND> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      HWND hwnd = PmWindowFromWidget(widget, false);
      if (hwnd != 0 && PmInModalLoop(hwnd)) dialogs.push_back(hwnd);
    }
    // The highest handle is taken for the innermost dialog: of 3, 8 and 5, number 8 is dismissed
    // now and the others on later passes. This relies on newer windows having higher handles.
    std::sort(dialogs.begin(), dialogs.end());
    // DID_ERROR lets the caller of the dialog tell this forced end from a choice of OK or Cancel.
    if (!dialogs.empty()) WinDismissDlg(dialogs.back(), DID_ERROR);
  }
};

namespace {

// Adds a test failure when there is no widget, but still returns null, so callers have to check
// before using it.
QWidget* DialogWidget(HWND dialog) {
  QWidget* widget = PmWidgetFromWindow(dialog);
  if (widget == nullptr) ADD_FAILURE() << "no dialog " << dialog;
  return widget;
}

// Like DialogWidget, it reports a missing control and returns null. The failure is noted inside
// the window thread's call, and the callers then just skip their action or give an empty answer.
QWidget* ControlWidget(HWND dialog, ULONG id) {
  HWND control = WinWindowFromID(dialog, id);
  QWidget* widget = PmWidgetFromWindow(control);
  if (widget == nullptr) ADD_FAILURE() << "no control " << id << " in dialog " << dialog;
  return widget;
}

// Where the keyboard of a dialog goes: its focus window, else itself.
QWidget* KeyTarget(HWND dialog) {
  QWidget* top = PmWidgetFromWindow(dialog);
  if (top == nullptr) return nullptr;
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && focus->window() == top) return focus;
  // While another window is active the application's focus lies elsewhere, but the dialog still
  // remembers which of its children had it.
  if (top->focusWidget() != nullptr) return top->focusWidget();
  return top;
}

// Where a user clicks a control: a check box or radio button on its
// indicator (the rest of its rectangle may not take clicks), anything else
// in the middle.
QPoint ClickPoint(QWidget* widget) {
  QStyle::SubElement element;
  if (qobject_cast<QRadioButton*>(widget) != nullptr)
    element = QStyle::SE_RadioButtonIndicator;
  else if (qobject_cast<QCheckBox*>(widget) != nullptr)
    element = QStyle::SE_CheckBoxIndicator;
  else
    return widget->rect().center();
  QStyleOptionButton option;
  // The indicator's place depends on the widget's size, state and direction, which the option
  // takes over here.
  option.initFrom(widget);
  return widget->style()->subElementRect(element, &option, widget).center();
}

// A double click as the window system delivers it: press, release, double
// click, release.
void DoubleClickAt(QWidget* widget, QPoint point) {
  QTest::mousePress(widget, Qt::LeftButton, {}, point);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, point);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

// A user acts in the window in front: the window of widget is activated
// first (and the activation awaited) when another one is active.
void ActivateAsUser(QWidget* widget) {
  QWidget* top = widget->window();
  if (top->isActiveWindow() || !top->isVisible()) return;
  // Activation is asked for, not immediate, so events are handled until it arrives or the time
  // runs out. The outcome is ignored, and the action goes ahead either way.
  top->activateWindow();
  (void)QTest::qWaitForWindowActive(top, kWaitMs);
}

void FocusAsUser(QWidget* widget) {
  ActivateAsUser(widget);
  // The reason matters: Qt selects all the text of a line edit that is entered by Tab, but not
  // with the mouse. A selection would make Type replace the text instead of adding to it.
  widget->setFocus(Qt::MouseFocusReason);
}

}  // namespace

// Must run on the window thread, because the objects made here belong to the thread that creates
// them. A second driver finds the anchor block of the first and reuses it with its queue, instead
// of initializing again.
DialogDriver::DialogDriver() : state_(new State) {
  if (WinQueryAnchorBlock(HWND_DESKTOP) == 0) {
    state_->hab = WinInitialize(0);
    WinCreateMsgQueue(state_->hab, 0);
  } else {
    state_->hab = WinQueryAnchorBlock(HWND_DESKTOP);
  }
  state_->gui = new QObject;
  state_->watch = new BoxWatch;
  // Installed on the application, the filter sees the events of its widgets, so message boxes need
  // no preparation to be recorded.
  qApp->installEventFilter(state_->watch);
}

DialogDriver::~DialogDriver() {
  // The application may have ended before the driver. Otherwise the filter is taken off before its
  // object is deleted. The anchor block and the queue stay, for later drivers to find.
  if (qApp != nullptr) qApp->removeEventFilter(state_->watch);
  delete state_->watch;
  delete state_->gui;
  delete state_;
}

HAB DialogDriver::Anchor() const { return state_->hab; }

// Runs body on the calling thread, which must be the window thread, while script acts as the user
// from a second thread. Script calls are served whenever body handles events, and afterwards by
// the loop below, so body may also return at once.
long DialogDriver::Run(const std::function<long()>& body, const std::function<void()>& script,
                       int timeoutMs) {
  std::atomic<bool> scriptDone{false};
  std::thread runner([&] {
    script();
    scriptDone = true;
  });
  // Once the script is through, whatever it left open is closed, one
  // level at a time, so that body returns.
  QTimer closer;
  // The timer also fires inside nested modal loops, so each level is closed from within its own
  // loop. A message box over a dialog takes two ticks, about 100 ms after the script ends.
  closer.setInterval(50);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (scriptDone) state_->CloseInnermost();
  });
  closer.start();
  Clock::time_point start = Clock::now();
  long result = body();
  while (!scriptDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Joined only once the script is through. Joining earlier would block the window thread while
  // the script waits for it to answer.
  runner.join();
  closer.stop();
  // Handles what the last actions posted, so that it does not spill over into the next test.
  state_->Settle();
  // The limit is only reported afterwards; it does not interrupt a body or script that hangs.
  if (Clock::now() - start > std::chrono::milliseconds(timeoutMs))
    ADD_FAILURE() << "the dialog script ran longer than " << timeoutMs << " ms";
  return result;
}

ULONG DialogDriver::RunDialog(PFNWP proc, ULONG id, void* createParams,
                              const std::function<void()>& script, int timeoutMs) {
  return static_cast<ULONG>(Run(
      [&] {
        return static_cast<long>(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, proc, 0, id, createParams));
      },
      script, timeoutMs));
}

bool DialogDriver::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  return state_->Wait(condition, timeoutMs);
}

HWND DialogDriver::WaitForDialog(ULONG id, int timeoutMs) {
  HWND found = 0;
  state_->Wait(
      [&] {
        // Reset for each poll, so that a dialog gone since the last poll is not returned; on a
        // timeout the result is 0.
        found = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          HWND hwnd = PmWindowFromWidget(widget, false);
          // When several visible dialogs carry this id, the highest handle wins.
          if (hwnd != 0 && widget->isVisible() && WinQueryWindowUShortId(hwnd) == id &&
              hwnd > found)
            found = hwnd;
        }
        return found != 0;
      },
      timeoutMs);
  return found;
}

bool DialogDriver::WaitForDialogGone(HWND dialog, int timeoutMs) {
  return state_->Wait(
      [dialog] {
        // A hidden dialog counts as gone, as does one whose handle no longer has a widget.
        QWidget* widget = PmWidgetFromWindow(dialog);
        return widget == nullptr || !widget->isVisible();
      },
      timeoutMs);
}

void DialogDriver::OnWindowThread(const std::function<void()>& fn) { state_->Do(fn); }

bool DialogDriver::WaitForWorkersToEnd(int timeoutMs) {
  // Thread ids are handed out in rising order, so a probe thread's id
  // bounds the ids of every thread started before it.  Ids of threads
  // that DosCreateThread did not start are never listed as running.
  TID probe = 0;
  if (DosCreateThread(
          &probe, [](ULONG_PTR) {}, 0, CREATE_READY, 0) != NO_ERROR)
    return false;
  // One deadline covers all the threads: if the first takes 300 of 1000 ms, 700 ms are left for
  // the rest.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Thread 1 is the main thread, which does not end here. With a probe id of 5, threads 2 to 5 are
  // waited for, the probe included.
  for (TID tid = 2; tid <= probe; ++tid) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left < 0 || !DosWaitThreadEnd(tid, static_cast<ULONG>(left))) return false;
  }
  // The empty action makes the window thread handle what the workers posted before they ended, so
  // a test then sees its effect.
  OnWindowThread([] {});
  return true;
}

void DialogDriver::Click(HWND dialog, ULONG id) {
  state_->Do([dialog, id] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    // Done before the click, as a click in an inactive window might only activate it.
    ActivateAsUser(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, ClickPoint(w));
  });
}

void DialogDriver::DoubleClick(HWND dialog, ULONG id) {
  state_->Do([dialog, id] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    ActivateAsUser(w);
    DoubleClickAt(w, ClickPoint(w));
  });
}

void DialogDriver::Type(HWND dialog, ULONG id, const std::string& text) {
  state_->Do([dialog, id, text] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    FocusAsUser(w);
    // Moves the cursor to the end, so the text is added after what is there: "ab" with "c" typed
    // gives "abc".
    QTest::keyClick(w, Qt::Key_End);
    QTest::keyClicks(w, QString::fromUtf8(text.c_str()));
  });
}

void DialogDriver::ClearText(HWND dialog, ULONG id) {
  state_->Do([dialog, id] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    FocusAsUser(w);
    // Cleared by keystrokes, not by setting the text, so the field reports the change as it does
    // for a user's edit.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
  });
}

void DialogDriver::Key(HWND dialog, DriverKey key) {
  state_->Do([dialog, key] {
    QWidget* top = PmWidgetFromWindow(dialog);
    if (top != nullptr) ActivateAsUser(top);
    // Looked up after the activation, which may move the focus to another control.
    if (QWidget* w = KeyTarget(dialog)) QTest::keyClick(w, QtKey(key), KeyModifiers(key));
  });
}

void DialogDriver::KeyTo(HWND dialog, ULONG id, DriverKey key) {
  state_->Do([dialog, id, key] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    FocusAsUser(w);
    QTest::keyClick(w, QtKey(key), KeyModifiers(key));
  });
}

// The repeated presses a held key brings, as the window system sends them.
static void SendRepeats(QWidget* w, DriverKey key, int repeats) {
  for (int i = 0; i < repeats && w != nullptr; ++i) {
    QString text = key == KEY_SPACE ? QStringLiteral(" ") : QString();
    // The last argument marks the event as an automatic repeat, which lets a widget tell it from a
    // new press. Space carries its character, as a real event would.
    QKeyEvent repeat(QEvent::KeyPress, QtKey(key), KeyModifiers(key), text, true);
    QApplication::sendEvent(w, &repeat);
  }
}

// Sends one real press and then the repeats, so repeats = 3 makes four press events. No release
// follows: the key is still down when this returns.
void DialogDriver::HoldKey(HWND dialog, ULONG id, DriverKey key, int repeats) {
  state_->Do([dialog, id, key, repeats] {
    QWidget* w = ControlWidget(dialog, id);
    if (w == nullptr) return;
    FocusAsUser(w);
    QTest::keyPress(w, QtKey(key), KeyModifiers(key));
    SendRepeats(w, key, repeats);
  });
}

void DialogDriver::Mnemonic(HWND dialog, char letter) {
  state_->Do([dialog, letter] {
    QWidget* top = PmWidgetFromWindow(dialog);
    if (top != nullptr) ActivateAsUser(top);
    // The key goes to the focused control, and Qt finds the control whose mnemonic matches the
    // letter.
    if (QWidget* w = KeyTarget(dialog)) QTest::keyClick(w, letter, Qt::AltModifier);
  });
}

// The list box id of dialog, activated as a user would, with item index
// scrolled into view; *at is the item's centre in the list's viewport.  Null
// (and a test failure) when there is no such item.
static QListWidget* ShowListItem(HWND dialog, ULONG id, int index, QPoint* at) {
  auto* list = qobject_cast<QListWidget*>(ControlWidget(dialog, id));
  // Covers a control that is not a list as well as an index out of range. For a missing control,
  // ControlWidget has already added a failure of its own.
  if (list == nullptr || index < 0 || index >= list->count()) {
    ADD_FAILURE() << "no item " << index << " in list " << id;
    return nullptr;
  }
  ActivateAsUser(list);
  // Scrolling comes before the rectangle is read, since that is relative to the viewport and
  // changes with the scroll position.
  list->scrollToItem(list->item(index));
  *at = list->visualItemRect(list->item(index)).center();
  return list;
}

void DialogDriver::ChooseItem(HWND dialog, ULONG id, int index) {
  HWND control = state_->Ask<HWND>([&] { return WinWindowFromID(dialog, id); });
  // The widget's type decides how the choice is made: a list box item is clicked in place, while a
  // combo box has to open its list first.
  bool isCombo = state_->Ask<bool>(
      [&] { return qobject_cast<QComboBox*>(PmWidgetFromWindow(control)) != nullptr; });
  if (!isCombo) {
    state_->Do([dialog, id, index] {
      QPoint at;
      if (QListWidget* list = ShowListItem(dialog, id, index, &at))
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    return;
  }
  // A combo box: the user opens its list, moves to the item and takes it.
  Click(dialog, id);
  // Waited for between two separate actions, so the window thread is free to show the list in the
  // meantime.
  bool open = WaitUntil([control] {
    auto* combo = qobject_cast<QComboBox*>(PmWidgetFromWindow(control));
    return combo != nullptr && combo->view()->isVisible();
  });
  if (!open) {
    ADD_FAILURE() << "the list of combo box " << id << " did not open";
    return;
  }
  state_->Do([control, index] {
    auto* combo = qobject_cast<QComboBox*>(PmWidgetFromWindow(control));
    if (combo == nullptr || index < 0 || index >= combo->count()) {
      ADD_FAILURE() << "no item " << index << " in the combo box";
      return;
    }
    QAbstractItemView* view = combo->view();
    // Starting from the first row makes the number of key presses independent of the present
    // selection. Index 2 means row 0, Down, Down, then Return to take it.
    view->setCurrentIndex(view->model()->index(0, combo->modelColumn(), view->rootIndex()));
    for (int i = 0; i < index; ++i) QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
  });
}

void DialogDriver::DoubleClickItem(HWND dialog, ULONG id, int index) {
  state_->Do([dialog, id, index] {
    QPoint at;
    if (QListWidget* list = ShowListItem(dialog, id, index, &at))
      DoubleClickAt(list->viewport(), at);
  });
}

void DialogDriver::Close(HWND dialog) {
  state_->Do([dialog] {
    // Goes through the widget's close event, so the dialog can react, or refuse, as it does for
    // its close button.
    if (QWidget* w = DialogWidget(dialog)) w->close();
  });
}

void DialogDriver::Minimize(HWND dialog) {
  state_->Do([dialog] {
    if (QWidget* w = DialogWidget(dialog)) w->showMinimized();
  });
}

void DialogDriver::SwitchTo(HWND dialog) {
  state_->Do([dialog] {
    HSWITCH entry = WinQuerySwitchHandle(dialog, 0);
    if (entry == 0) {
      ADD_FAILURE() << "dialog " << dialog << " has no Window List entry";
      return;
    }
    WinSwitchToProgram(entry);
  });
}

std::string DialogDriver::Title(HWND dialog) {
  return state_->Ask<std::string>([dialog] {
    char text[1024];
    WinQueryWindowText(dialog, sizeof text, text);
    return std::string(text);
  });
}

std::string DialogDriver::Text(HWND dialog, ULONG id) {
  return state_->Ask<std::string>([dialog, id] {
    char text[1024];
    WinQueryWindowText(WinWindowFromID(dialog, id), sizeof text, text);
    return std::string(text);
  });
}

bool DialogDriver::Checked(HWND dialog, ULONG id) {
  return state_->Ask<bool>([dialog, id] {
    auto* button = qobject_cast<QAbstractButton*>(ControlWidget(dialog, id));
    // A control that is not a button gives false without a test failure; a missing one gives false
    // with the failure from ControlWidget.
    return button != nullptr && button->isChecked();
  });
}

bool DialogDriver::Enabled(HWND dialog, ULONG id) {
  return state_->Ask<bool>([dialog, id] {
    QWidget* w = ControlWidget(dialog, id);
    return w != nullptr && w->isEnabled();
  });
}

bool DialogDriver::Visible(HWND dialog, ULONG id) {
  return state_->Ask<bool>(
      [dialog, id] { return WinIsWindowVisible(WinWindowFromID(dialog, id)) != FALSE; });
}

bool DialogDriver::Focused(HWND dialog, ULONG id) {
  return state_->Ask<bool>([dialog, id] {
    HWND control = WinWindowFromID(dialog, id);
    // Without the test for 0, a missing control would count as focused whenever no window has the
    // focus, as both handles would be 0.
    return control != 0 && WinQueryFocus(HWND_DESKTOP) == control;
  });
}

ULONG DialogDriver::FocusId(HWND dialog) {
  return state_->Ask<ULONG>([dialog] {
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // Only a direct child of this dialog counts; focus in another dialog, or none at all, gives 0.
    if (focus == 0 || WinQueryWindow(focus, QW_PARENT) != dialog) return ULONG(0);
    return WinQueryWindowUShortId(focus);
  });
}

std::vector<std::string> DialogDriver::Items(HWND dialog, ULONG id) {
  return state_->Ask<std::vector<std::string>>([dialog, id] {
    std::vector<std::string> items;
    HWND control = WinWindowFromID(dialog, id);
    LONG count =
        static_cast<LONG>(LONGFROMMR(WinSendMsg(control, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (LONG i = 0; i < count; ++i) {
      char text[1024];
      // The first parameter packs the item index in its low half and the buffer size in its high
      // half. The size includes the closing NUL, so an item brings at most 1023 bytes.
      WinSendMsg(control, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
      items.push_back(text);
    }
    return items;
  });
}

int DialogDriver::Selection(HWND dialog, ULONG id) {
  return state_->Ask<int>([dialog, id] {
    // Asks for the first selected item. Going through LONG keeps the sign of a negative answer,
    // which LM_QUERYSELECTION uses for no selection.
    return static_cast<int>(static_cast<LONG>(LONGFROMMR(
        WinSendDlgItemMsg(dialog, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))));
  });
}

bool DialogDriver::DialogVisible(HWND dialog) {
  return state_->Ask<bool>([dialog] { return WinIsWindowVisible(dialog) != FALSE; });
}

bool DialogDriver::HasIcon(HWND dialog) {
  return state_->Ask<bool>([dialog] {
    QWidget* w = PmWidgetFromWindow(dialog);
    return w != nullptr && !w->windowIcon().isNull();
  });
}

std::vector<ControlInfo> DialogDriver::Controls(HWND dialog) {
  return state_->Ask<std::vector<ControlInfo>>([dialog] {
    std::vector<ControlInfo> controls;
    for (int i = 0; i < PmChildCount(dialog); ++i) {
      HWND hwnd = PmChildAt(dialog, i);
      QWidget* w = PmWidgetFromWindow(hwnd);
      // A child without a widget is left out, so the list can be shorter than the child count.
      if (w == nullptr) continue;
      ControlInfo info;
      info.hwnd = hwnd;
      info.id = WinQueryWindowUShortId(hwnd);
      info.cls = PmWindowClass(hwnd);
      char text[1024];
      WinQueryWindowText(hwnd, sizeof text, text);
      info.text = text;
      // Qt geometry, so y counts downwards from the top of the parent, unlike Presentation Manager
      // positions, which count upwards.
      QRect box = w->geometry();
      info.x = box.x();
      info.y = box.y();
      info.cx = box.width();
      info.cy = box.height();
      QString shown;
      // The kind of a static control is read from the low four bits of its style. A group box
      // title is measured without its mnemonic marks, other labels with their text as it stands.
      bool groupBox = info.cls == WC_STATIC && (PmWindowStyle(hwnd) & 0x000f) == SS_GROUPBOX;
      if (auto* label = qobject_cast<QLabel*>(w))
        shown = groupBox ? StripMnemonic(label->text()) : label->text();
      else if (auto* button = qobject_cast<QAbstractButton*>(w))
        shown = StripMnemonic(button->text());
      else if (auto* edit = qobject_cast<QLineEdit*>(w))
        shown = edit->text();
      // Measured in the control's own font, so that it can be compared with cx to find clipped
      // text. A control that is no label, button or line edit has an empty text here and a width
      // of 0.
      info.textWidth = w->fontMetrics().horizontalAdvance(shown);
      info.textHeight = w->fontMetrics().height();
      info.visible = WinIsWindowVisible(hwnd) != FALSE;
      info.enabled = w->isEnabled();
      controls.push_back(info);
    }
    return controls;
  });
}

SWP DialogDriver::Position(HWND dialog) {
  return state_->Ask<SWP>([dialog] {
    SWP swp;
    WinQueryWindowPos(dialog, &swp);
    return swp;
  });
}

MessageBoxInfo DialogDriver::WaitForMessageBox(int timeoutMs) {
  // Stays as constructed on a timeout; Describe sets shown to true, which tells the two outcomes
  // apart. The box is described in the same poll that finds it, so it cannot close in between.
  MessageBoxInfo info;
  state_->Wait(
      [&info] {
        QMessageBox* box = Showing<QMessageBox>(nullptr);
        if (box == nullptr) return false;
        info = Describe(box);
        return true;
      },
      timeoutMs);
  return info;
}

bool DialogDriver::MessageBoxShowing() {
  return state_->Ask<bool>([] { return Showing<QMessageBox>(nullptr) != nullptr; });
}

bool DialogDriver::PressMessageBoxButton(const std::string& label) {
  // The search is an Ask because it returns an answer; the press below is a Do because it may
  // close the box or open another one, and Do can cope with modal loops. The label is compared
  // without mnemonic marks, so "Yes" matches "&Yes".
  bool found = state_->Ask<bool>([&label] {
    QMessageBox* box = Showing<QMessageBox>(nullptr);
    if (box == nullptr) return false;
    for (QAbstractButton* button : box->buttons())
      if (Bytes(StripMnemonic(button->text())) == label) return true;
    return false;
  });
  if (!found) return false;
  state_->Do([label] {
    QMessageBox* box = Showing<QMessageBox>(nullptr);
    // Looked up again, since the box may have closed between the two calls.
    if (box == nullptr) return;
    for (QAbstractButton* button : box->buttons())
      if (Bytes(StripMnemonic(button->text())) == label) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Leaves the loop at once, because the click may have closed the box.
        return;
      }
  });
  return true;
}

void DialogDriver::MessageBoxKey(DriverKey key) {
  state_->Do([key] {
    QMessageBox* box = Showing<QMessageBox>(nullptr);
    if (box == nullptr) {
      ADD_FAILURE() << "no message box is showing";
      return;
    }
    ActivateAsUser(box);
    // A box without a focused button gets the key itself.
    QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QTest::keyClick(target, QtKey(key), KeyModifiers(key));
  });
}

void DialogDriver::MessageBoxKeyRepeats(DriverKey key, int repeats) {
  state_->Do([key, repeats] {
    QMessageBox* box = Showing<QMessageBox>(nullptr);
    if (box == nullptr) {
      ADD_FAILURE() << "no message box is showing";
      return;
    }
    ActivateAsUser(box);
    // No first press is sent, only repeats, as when a key was already held down before the box
    // appeared.
    SendRepeats(box->focusWidget() != nullptr ? box->focusWidget() : box, key, repeats);
  });
}

std::vector<MessageBoxInfo> DialogDriver::MessageBoxesShown() {
  // Boxes are described a moment after they show.
  state_->Do([] {});
  // Taken only after the call above has returned. The window thread needs this lock to record a
  // box, so holding it while waiting for that thread could block both.
  std::lock_guard<std::mutex> guard(state_->watch->lock);
  return state_->watch->shown;
}

bool DialogDriver::WaitForFileDialog(int timeoutMs) {
  return state_->Wait([] { return Showing<QFileDialog>(nullptr) != nullptr; }, timeoutMs);
}

std::string DialogDriver::FileDialogTitle() {
  return state_->Ask<std::string>([] {
    QFileDialog* files = Showing<QFileDialog>(nullptr);
    return files != nullptr ? Bytes(files->windowTitle()) : std::string();
  });
}

std::vector<std::string> DialogDriver::FileDialogNames() {
  return state_->Ask<std::vector<std::string>>([] {
    std::vector<std::string> names;
    QFileDialog* files = Showing<QFileDialog>(nullptr);
    if (files == nullptr) return names;
    // This is the object name inside Qt's own file dialog; a dialog without such a view gives an
    // empty list.
    auto* view = files->findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr || view->model() == nullptr) return names;
    QAbstractItemModel* model = view->model();
    QModelIndex root = view->rootIndex();
    // Counts the rows the model has now. Qt's file system model reads directories in the
    // background, so a caller may have to poll until the names are in.
    for (int row = 0; row < model->rowCount(root); ++row)
      names.push_back(Bytes(model->index(row, 0, root).data().toString()));
    std::sort(names.begin(), names.end());
    return names;
  });
}

void DialogDriver::ChooseFile(const std::string& path) {
  state_->Do([path] {
    QFileDialog* files = Showing<QFileDialog>(nullptr);
    if (files == nullptr) {
      ADD_FAILURE() << "no file dialog is showing";
      return;
    }
    auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (edit == nullptr || buttons == nullptr) {
      ADD_FAILURE() << "the file dialog has no name field or buttons";
      return;
    }
    FocusAsUser(edit);
    // Selects the name already in the field, so the typed path replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromUtf8(path.c_str()));
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    // The dialog has an Open or a Save button depending on its purpose, so the second is tried
    // when the first is missing.
    if (accept == nullptr) accept = buttons->button(QDialogButtonBox::Save);
    if (accept != nullptr) QTest::mouseClick(accept, Qt::LeftButton, {}, accept->rect().center());
  });
}

void DialogDriver::CancelFileDialog() {
  state_->Do([] {
    QFileDialog* files = Showing<QFileDialog>(nullptr);
    if (files == nullptr) return;
    auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Without a Cancel button the dialog is rejected directly, which ends it with the same result.
    QPushButton* cancel = buttons != nullptr ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    if (cancel != nullptr)
      QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    else
      files->reject();
  });
}

void DialogDriver::PressFileDialogHelp() {
  state_->Do([] {
    QFileDialog* files = Showing<QFileDialog>(nullptr);
    auto* help = files != nullptr
                     ? files->findChild<QPushButton*>(QStringLiteral("pmFileDialogHelp"))
                     : nullptr;
    if (help == nullptr) {
      ADD_FAILURE() << "the file dialog has no Help button";
      return;
    }
    QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
  });
}

bool DialogDriver::WaitForHelp(int timeoutMs) {
  return state_->Wait([] { return HelpWindow() != nullptr; }, timeoutMs);
}

bool DialogDriver::HelpShowing() {
  return state_->Ask<bool>([] { return HelpWindow() != nullptr; });
}

std::string DialogDriver::HelpTitle() {
  return state_->Ask<std::string>([] {
    QWidget* help = HelpWindow();
    return help != nullptr ? Bytes(help->windowTitle()) : std::string();
  });
}

std::string DialogDriver::HelpText() {
  return state_->Ask<std::string>([] {
    QWidget* help = HelpWindow();
    if (help == nullptr) return std::string();
    auto* heading = help->findChild<QLabel*>(QStringLiteral("pmHelpHeading"));
    auto* text = help->findChild<QPlainTextEdit*>(QStringLiteral("pmHelpText"));
    // The newline is there even when a part is missing: heading "A" and text "B" give "A\nB", and
    // an absent heading gives "\nB". Only a missing help window gives an empty string.
    return Bytes((heading ? heading->text() : QString()) + QStringLiteral("\n") +
                 (text ? text->toPlainText() : QString()));
  });
}

ULONG DialogDriver::HelpPanel() {
  return state_->Ask<ULONG>([] {
    QWidget* help = HelpWindow();
    // A window without this property also gives 0, the same as no help window.
    return help != nullptr ? static_cast<ULONG>(help->property("pmPanel").toUInt()) : ULONG(0);
  });
}

void DialogDriver::CloseHelp() {
  state_->Do([] {
    if (QWidget* help = HelpWindow()) help->close();
  });
}

bool DialogDriver::Screenshot(HWND dialog, const std::string& pngPath) {
  return state_->Ask<bool>([dialog, pngPath] {
    QWidget* w = PmWidgetFromWindow(dialog);
    // The widget is painted into a picture, not copied from the screen, so windows standing over
    // it do not show. False means there is no such dialog or the file could not be saved.
    return w != nullptr && w->grab().save(QString::fromUtf8(pngPath.c_str()), "PNG");
  });
}

std::string DialogDriver::FrameButtons(HWND dialog) {
  return state_->Ask<std::string>([dialog] {
    QWidget* w = PmWidgetFromWindow(dialog);
    return w != nullptr ? FrameWords(w) : std::string();
  });
}

void DialogDriver::SetDarkPalette(bool dark) {
  state_->Do([dark] {
    // Kept from the first call on, so that call must come before anything else changes the
    // palette. The change applies to the whole application and lasts until a call with false.
    static const QPalette original = QApplication::palette();
    if (!dark) {
      QApplication::setPalette(original);
      return;
    }
    // The colours of a common dark desktop theme.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    palette.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Shadow, QColor(0x1b, 0x1b, 0x1b));
    // Setting a colour without a group sets it for all groups, the disabled one too, so these
    // three have to come after the general ones.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x91, 0x91, 0x91));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x91, 0x91, 0x91));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x91, 0x91, 0x91));
    QApplication::setPalette(palette);
  });
}

namespace {

double Linear(double c) {
  c /= 255.0;
  // The sRGB curve: a straight line for dark values, a power above. Level 10 is 0.039 and takes
  // the line, giving about 0.003; level 255 gives 1.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(QRgb rgb) {
  // Green weighs most because the eye is most sensitive to it. The weights add up to 1, so white
  // gives 1 and black 0.
  return 0.2126 * Linear(qRed(rgb)) + 0.7152 * Linear(qGreen(rgb)) + 0.0722 * Linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
  double la = RelativeLuminance(a);
  double lb = RelativeLuminance(b);
  // Taking the larger over the smaller makes the order of the colours irrelevant. White and black
  // give 1.05 / 0.05 = 21; equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Returns the strongest contrast between the dialog's background and a pixel of the control's edge
// or indicator. At 1 nothing stands out; 0 means that the dialog or control is missing, as a
// measured result is at least 1.
double DialogDriver::EdgeContrast(HWND dialog, ULONG id) {
  return state_->Ask<double>([dialog, id] {
    HWND hwnd = WinWindowFromID(dialog, id);
    QWidget* frame = PmWidgetFromWindow(dialog);
    QWidget* w = PmWidgetFromWindow(hwnd);
    if (frame == nullptr || w == nullptr) return 0.0;
    QImage image = frame->grab().toImage();
    // The picture is in device pixels while widget geometry is in logical ones, so positions are
    // scaled before pixels are read.
    double scale = image.devicePixelRatio();
    QRect area = w->geometry();
    bool ring = true;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(button);
      QStyle::SubElement element = qobject_cast<QRadioButton*>(button) != nullptr
                                       ? QStyle::SE_RadioButtonIndicator
                                       : QStyle::SE_CheckBoxIndicator;
      // The style gives the indicator relative to the button, so it is moved by the button's
      // position to fit the dialog's picture. The whole indicator is examined, not just a ring.
      area = button->style()->subElementRect(element, &option, button).translated(w->pos());
      ring = false;
    }
    QRgb window = frame->palette().color(QPalette::Window).rgb();
    // QRect's right and bottom are inclusive, hence the +1 and -1. Left 10 and right 29 at scale
    // 1.5 become 15 and 44: 30 device pixels for 20 logical ones.
    QRect pixels(QPoint(int(area.left() * scale), int(area.top() * scale)),
                 QPoint(int((area.right() + 1) * scale) - 1, int((area.bottom() + 1) * scale) - 1));
    // Two logical pixels, rounded up: 2 at scale 1, 3 at scale 1.25 or 1.5.
    int edge = int(std::ceil(2 * scale));
    double best = 1.0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
      for (int x = pixels.left(); x <= pixels.right(); ++x) {
        // Skips the inside, where text would raise the contrast. With left 0, right 9 and edge 2,
        // columns 2 to 7 are skipped on rows away from the top and bottom, leaving 0, 1, 8 and 9.
        if (ring && x >= pixels.left() + edge && x <= pixels.right() - edge &&
            y >= pixels.top() + edge && y <= pixels.bottom() - edge)
          continue;
        // A control may reach beyond the dialog, where the picture has no pixels.
        if (!image.rect().contains(x, y)) continue;
        best = std::max(best, Contrast(image.pixel(x, y), window));
      }
    return best;
  });
}

void DialogDriver::SetFontPoints(int points) {
  state_->Do([points] {
    // Kept from the first call on, and each change starts from it, so sizes do not build up. Zero
    // or a negative size brings the original font back.
    static const QFont original = QApplication::font();
    QFont font = original;
    if (points > 0) font.setPointSize(points);
    QApplication::setFont(font);
  });
}

// Looks for two faults among the visible controls: text covered by a control stacked higher, and a
// control that crosses the frame of the group box it lies in. An empty list means neither was
// found.
std::vector<std::string> DialogDriver::LayoutFaults(HWND dialog) {
  return state_->Ask<std::vector<std::string>>([dialog] {
    std::vector<std::string> faults;
    struct Placed {
      HWND hwnd;
      std::string name;
      QRect box, text, inside;
      qsizetype stacking;  // higher stands over lower
    };
    std::vector<Placed> placed;
    for (int i = 0; i < PmChildCount(dialog); ++i) {
      HWND hwnd = PmChildAt(dialog, i);
      QWidget* w = PmWidgetFromWindow(hwnd);
      if (w == nullptr || !w->isVisible()) continue;
      char text[256];
      WinQueryWindowText(hwnd, sizeof text, text);
      placed.push_back({hwnd, std::to_string(WinQueryWindowUShortId(hwnd)) + " \"" + text + "\"",
                        w->geometry(), PmControlTextRect(hwnd), PmGroupFrameInside(hwnd),
                        w->parentWidget()->children().indexOf(w)});
    }
    auto describe = [](const QRect& r) {
      return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
             std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
    };
    for (size_t i = 0; i < placed.size(); ++i) {
      const Placed& below = placed[i];
      for (size_t j = 0; j < placed.size() && !below.text.isEmpty(); ++j) {
        const Placed& above = placed[j];
        // Also skips the control itself. Of two overlapping controls only the lower one's text is
        // tested, since the upper one is drawn over it.
        if (above.stacking <= below.stacking) continue;
        // A group box over a control draws only its frame and title.
        QRect covering = above.inside.isNull() ? above.box : PmControlTextRect(above.hwnd);
        if (covering.intersects(below.text))
          faults.push_back("the text of " + below.name + " " + describe(below.text) +
                           " is covered by " + above.name + " " + describe(covering));
      }
      // Only a group box has an inside rectangle, so the frame check ends here for other controls.
      if (below.inside.isNull()) continue;
      for (const Placed& other : placed) {
        if (&other == &below || !other.inside.isNull()) continue;
        // The centre decides whether a control belongs to the group. In a box at 0,0 sized 100x60
        // with its inside at 2,10 sized 96x48, a control at 10,6 sized 40x14 has its centre at
        // 29,12 and belongs, but its top lies above 10, so it is reported.
        if (!below.box.contains(other.box.center())) continue;
        if (!below.inside.contains(other.box))
          faults.push_back(other.name + " " + describe(other.box) + " crosses the frame of " +
                           below.name + " " + describe(below.inside));
      }
    }
    return faults;
  });
}

}  // namespace dialogdriver
