// Windows: handles and the handle table, ids and relations, state and text.
// Every call here but WinIsWindow belongs on the window thread.
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pm/pmprivate.h"
#include "platform/pm/qtbridge.h"

namespace {

// Maps handles to PMWINDOW records and carries out state, focus, text and destroy calls on their
// Qt widgets. PmRegisterWindow enters a record and tags its widget with the handle, which lets
// PmWindowFromWidget go the other way; WinDestroyWindow undoes both and frees the record. Calls
// look the handle up afresh, and one that is not in the table gives a zero, false or null result.
// The lock covers the map, not the records, so a pointer that was found holds only until its
// window is destroyed.
struct Table {
  std::mutex lock;
  std::map<HWND, PMWINDOW*> windows;
};

Table& Windows() {
  static Table table;
  return table;
}

const char* const kHandleProperty = "pmHwnd";

bool IsTopLevel(const PMWINDOW* window) { return window->parent == HWND_DESKTOP; }

// Starts above the reserved values HWND_DESKTOP to HWND_BOTTOM (1 to 4). Switch entries draw from
// the same counter, so their handles differ from those of windows.
std::atomic<LHANDLE> nextHandle{0x10000};

}  // namespace

LHANDLE PmNewHandle() { return nextHandle++; }

void PmRaise(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
  window->activateWindow();
}

// The record's hwnd must be set before this call, since it is both the map key and the value
// stored on the widget.
void PmRegisterWindow(PMWINDOW* window) {
  Table& t = Windows();
  std::lock_guard<std::mutex> guard(t.lock);
  t.windows[window->hwnd] = window;
  if (window->widget)
    window->widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(window->hwnd));
}

void PmUnregisterWindow(HWND hwnd) {
  Table& t = Windows();
  std::lock_guard<std::mutex> guard(t.lock);
  t.windows.erase(hwnd);
}

PMWINDOW* PmFindWindow(HWND hwnd) {
  Table& t = Windows();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.windows.find(hwnd);
  return it == t.windows.end() ? nullptr : it->second;
}

// Returns a copy, so a caller may destroy windows while walking it, but must look each handle up
// again.
std::vector<HWND> PmTopLevelWindows() {
  Table& t = Windows();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<HWND> result;
  for (const auto& [hwnd, window] : t.windows)
    if (window->parent == HWND_DESKTOP) result.push_back(hwnd);
  return result;  // the map keeps handle order, which is creation order
}

QString PmToQt(const std::string& text) {
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded =
      decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  // The test must follow the conversion to QString, which is what runs the decoder. Text that is
  // not valid UTF-8 is read again whole as Latin-1, one character per byte, so a lone 0xE9 becomes
  // é.
  if (!decoder.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PmFromQt(const QString& text) {
  QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Turns the first "~" into Qt's "&" marker and doubles real ampersands so that Qt shows them.
// "~Save & ~Exit" becomes "&Save && ~Exit"; later tildes stay as text.
QString PmMnemonicText(const std::string& text) {
  std::string converted;
  bool marked = false;
  for (char c : text) {
    if (c == '~' && !marked) {
      converted += '&';
      marked = true;
    } else if (c == '&') {
      converted += "&&";
    } else {
      converted += c;
    }
  }
  return PmToQt(converted);
}

// Gives the byte after the first "~" in lower case: "~Go" gives 'g', while "Go" and "Go~" give 0.
// Bytes from 128 up are returned unchanged.
char PmMnemonicLetter(const std::string& text) {
  size_t at = text.find('~');
  if (at == std::string::npos || at + 1 >= text.size()) return 0;
  unsigned char c = static_cast<unsigned char>(text[at + 1]);
  return static_cast<char>(c < 128 ? std::tolower(c) : c);
}

LONG PmCopyText(const std::string& text, LONG cch, char* buffer) {
  if (buffer == nullptr || cch <= 0) return 0;
  // cch counts the terminator, so 16 allows 15 bytes of text. The check above keeps cch - 1 from
  // going negative before the cast.
  size_t length = std::min(text.size(), static_cast<size_t>(cch - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<LONG>(length);
}

// The bridge for the platform's tests and the dialog driver.

QWidget* PmWidgetFromWindow(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  return window != nullptr ? window->widget.data() : nullptr;
}

// With nearest set, climbs from an inner widget to the closest one that carries a live handle;
// otherwise only the widget itself is tried.
HWND PmWindowFromWidget(const QWidget* widget, bool nearest) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    QVariant handle = w->property(kHandleProperty);
    if (handle.isValid()) {
      HWND hwnd = static_cast<HWND>(handle.toULongLong());
      if (PmFindWindow(hwnd) != nullptr) return hwnd;
    }
    if (!nearest) break;
  }
  return 0;
}

ULONG PmWindowClass(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  return window != nullptr ? window->cls : 0;
}

ULONG PmWindowStyle(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  return window != nullptr ? window->style : 0;
}

int PmChildCount(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  return window != nullptr ? static_cast<int>(window->children.size()) : 0;
}

HWND PmChildAt(HWND hwnd, int index) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || index < 0 || index >= static_cast<int>(window->children.size()))
    return 0;
  return window->children[static_cast<size_t>(index)];
}

bool PmInModalLoop(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  // A dismissed dialog's loop is ending: its result is final.
  return window != nullptr && window->loop != nullptr && !window->dismissed;
}

// Ids and relations.

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  if (hwndParent == HWND_DESKTOP) {
    std::vector<HWND> dialogs = PmTopLevelWindows();
    // Walks from the newest dialog back, so when two share an id the one created last is found.
    // Among children the first match wins.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
      PMWINDOW* dialog = PmFindWindow(*it);
      if (dialog != nullptr && dialog->id == id) return *it;
    }
    return 0;
  }
  PMWINDOW* parent = PmFindWindow(hwndParent);
  if (parent == nullptr) return 0;
  for (HWND child : parent->children) {
    PMWINDOW* window = PmFindWindow(child);
    if (window != nullptr && window->id == id) return child;
  }
  return 0;
}

ULONG WinQueryWindowUShortId(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  return window != nullptr ? window->id : 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return 0;
  if (cmd == QW_PARENT) return window->parent;
  if (cmd == QW_OWNER) return window->owner;
  return 0;
}

BOOL WinIsWindow(HAB hab, HWND hwnd) { return PmFindWindow(hwnd) != nullptr ? TRUE : FALSE; }

HAB WinQueryAnchorBlock(HWND hwnd) {
  // HWND_DESKTOP is a constant with no table entry, so it is let through before the lookup.
  if (hwnd != HWND_DESKTOP && PmFindWindow(hwnd) == nullptr) return 0;
  return PmAnchorBlock();
}

BOOL WinDestroyWindow(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return FALSE;
  // The windows it owns go first, as in PM.
  for (HWND other : PmTopLevelWindows()) {
    // Destroying one owned window can take others in this snapshot with it, hence the fresh
    // lookup.
    PMWINDOW* owned = PmFindWindow(other);
    if (owned != nullptr && owned->owner == hwnd && other != hwnd) WinDestroyWindow(other);
  }
  if (window->cls == WC_FRAME && window->proc != nullptr)
    window->proc(hwnd, WM_DESTROY, MPVOID, MPVOID);
  // The old pointer may be dangling after the procedure has run, so the record is fetched again.
  window = PmFindWindow(hwnd);
  if (window == nullptr) return TRUE;  // the procedure destroyed it itself
  // Each child removes itself from window->children as it goes, so the loop needs a copy.
  for (HWND child : std::vector<HWND>(window->children)) WinDestroyWindow(child);
  PmForgetHelpAssociations(hwnd);
  if (window->loop != nullptr) {
    // Marks the result final, so PmInModalLoop reports FALSE even before the loop has returned.
    window->dismissed = true;
    window->loop->exit(0);
  }
  // Leaves the table before the record is deleted, so that no later lookup can return a freed
  // pointer.
  PmUnregisterWindow(hwnd);
  if (PMWINDOW* parent = PmFindWindow(window->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
  }
  if (window->widget) {
    // deleteLater keeps the widget alive until control returns to the event loop, which matters
    // when the call comes from one of its own events. Clearing the property stops it from naming a
    // dead window meanwhile.
    window->widget->setProperty(kHandleProperty, QVariant());
    window->widget->hide();
    window->widget->deleteLater();
  }
  delete window;
  return TRUE;
}

// State.

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  window->widget->setEnabled(fEnable != FALSE);
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  QWidget* widget = window->widget;
  if (widget->isWindow()) return widget->testAttribute(Qt::WA_Disabled) ? FALSE : TRUE;
  // Qt's isEnabled would also be false under a disabled dialog; isEnabledTo leaves the dialog's
  // own state out.
  return widget->isEnabledTo(widget->window()) ? TRUE : FALSE;
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  if (fEnable) return WinShowWindow(hwnd, TRUE);
  window->updateEnabled = false;
  window->visible = false;  // PM clears WS_VISIBLE but leaves it on screen
  window->widget->setUpdatesEnabled(false);
  return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  QWidget* widget = window->widget;
  // This is PM's visible state, kept apart from Qt's because the two can differ, as for a
  // minimized dialog that is hidden.
  window->visible = fShow != FALSE;
  if (fShow) {
    window->updateEnabled = true;
    widget->setUpdatesEnabled(true);
  }
  if (!IsTopLevel(window)) {
    widget->setVisible(fShow != FALSE);
    if (fShow) widget->update();
    return TRUE;
  }
  if (fShow) {
    // Showing does not restore: a minimized dialog comes up minimized, and SWP_RESTORE is what
    // brings it back.
    if (!widget->isVisible()) {
      if (widget->isMinimized())
        widget->showMinimized();
      else
        widget->show();
    }
    widget->update();
  } else if (!widget->isMinimized()) {
    widget->hide();
  }
  // A minimized dialog that hides itself stays iconified, so that the
  // desktop's task bar still reaches it; to PM it is hidden.
  return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
  if (hwnd == HWND_DESKTOP) return TRUE;
  // Climbs until the desktop is reached. One hidden ancestor, or a chain that ends at an unknown
  // handle, gives FALSE.
  for (PMWINDOW* window = PmFindWindow(hwnd); window != nullptr;
       window = PmFindWindow(window->parent)) {
    if (!window->visible) return FALSE;
    if (window->parent == HWND_DESKTOP) return TRUE;
  }
  return FALSE;
}

BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus) {
  PMWINDOW* window = PmFindWindow(hwndNewFocus);
  if (window == nullptr || !window->widget) return FALSE;
  QWidget* widget = window->widget;
  if (widget->isWindow()) {
    // Focus given to a dialog goes to the child that last held it, if there is one.
    QWidget* inside = widget->focusWidget();
    if (inside != nullptr) widget = inside;
  }
  widget->setFocus(Qt::OtherFocusReason);
  QWidget* top = widget->window();
  if (top->isVisible() && !top->isActiveWindow()) top->activateWindow();
  return TRUE;
}

HWND WinQueryFocus(HWND hwndDesktop) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return 0;
  // Focus may sit on a widget inside a control, so the nearest enclosing window is reported.
  return PmWindowFromWidget(focus, true);
}

// Text.

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
  // Emptied before the lookup, so an unknown window also leaves a valid string.
  if (pchBuffer != nullptr && cchBufferMax > 0) pchBuffer[0] = '\0';
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return 0;
  std::string text = window->cls == WC_FRAME ? window->text : PmControlText(window);
  return PmCopyText(text, cchBufferMax, pchBuffer);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return 0;
  std::string text = window->cls == WC_FRAME ? window->text : PmControlText(window);
  // Counts bytes without the terminator; a buffer for the whole text needs one more.
  return static_cast<LONG>(text.size());
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr) return FALSE;
  std::string text = pszText != nullptr ? pszText : "";
  if (window->cls == WC_FRAME) {
    // The record keeps the bytes as given, so a query returns them exactly even where PmToQt read
    // them as Latin-1.
    window->text = text;
    if (window->widget) window->widget->setWindowTitle(PmToQt(text));
    return TRUE;
  }
  PmSetControlText(window, text);
  return TRUE;
}
