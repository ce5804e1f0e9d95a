// Window positions: PM's origin is the lower left corner, Qt's the upper
// left, so every position is turned over against the height of the parent
// (the screen for a dialog).  A dialog's procedure sees each change first
// as WM_ADJUSTWINDOWPOS and may change it.
#include "platform/pm/winpos.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstring>

#include "platform/pm/pmprivate.h"

namespace {

// Reads and changes window geometry, turning y over in both directions. WinSetMultWindowPos goes
// through WinSetWindowPos, which packs its arguments into an SWP for PmAdjustAndApply. There a
// frame's procedure may edit the record first; then size and position, window state, visibility
// and activation are applied in that order.
bool IsTopLevel(const PMWINDOW* window) { return window->parent == HWND_DESKTOP; }

int ScreenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : 0;
}

}  // namespace

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (pswp == nullptr) return FALSE;
  // Cleared before the checks that can fail, so a FALSE result leaves zeros and the handle, not
  // stale values.
  std::memset(pswp, 0, sizeof *pswp);
  pswp->hwnd = hwnd;
  if (hwnd == HWND_DESKTOP) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return FALSE;
    pswp->cx = screen->geometry().width();
    pswp->cy = screen->geometry().height();
    pswp->fl = SWP_SIZE | SWP_MOVE;
    return TRUE;
  }
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  QWidget* widget = window->widget;
  QRect box = widget->geometry();
  int height = IsTopLevel(window) ? ScreenHeight() : widget->parentWidget()->height();
  pswp->x = box.x();
  // In a parent 600 high, a box at Qt y 100 and 50 high gets y = 600 - 150 = 450.
  pswp->y = height - (box.y() + box.height());
  pswp->cx = box.width();
  pswp->cy = box.height();
  pswp->fl = SWP_SIZE | SWP_MOVE;
  if (widget->isWindow() && widget->isMinimized()) pswp->fl |= SWP_MINIMIZE;
  if (widget->isWindow() && widget->isMaximized()) pswp->fl |= SWP_MAXIMIZE;
  return TRUE;
}

BOOL PmAdjustAndApply(PMWINDOW* window, SWP* swp) {
  HWND hwnd = window->hwnd;
  if (window->cls == WC_FRAME && window->proc != nullptr) {
    window->proc(hwnd, WM_ADJUSTWINDOWPOS, MPFROMP(swp), MPVOID);
    // The procedure may have destroyed the window, so the old pointer cannot be used after the
    // call.
    window = PmFindWindow(hwnd);
    if (window == nullptr || !window->widget) return FALSE;
  }
  QWidget* widget = window->widget;
  // Read only after the procedure has run, so that its changes to the flags count.
  ULONG fl = swp->fl;
  window->adjusting = true;
  if (fl & (SWP_SIZE | SWP_MOVE)) {
    QRect box = widget->geometry();
    int width = (fl & SWP_SIZE) ? swp->cx : box.width();
    int height = (fl & SWP_SIZE) ? swp->cy : box.height();
    int parentHeight = IsTopLevel(window) ? ScreenHeight() : widget->parentWidget()->height();
    int x = box.x();
    int top = box.y();
    if (fl & SWP_MOVE) {
      x = swp->x;
      // Uses the new height, so y stays the lower edge: y 450 and height 50 in a parent of 600
      // give top 100.
      top = parentHeight - (swp->y + height);
    } else {
      // Resizing keeps the lower left corner, PM's origin.
      top = box.y() + box.height() - height;
    }
    // A dialog of fixed size takes the new size as its fixed size.
    if (widget->isWindow() && widget->minimumSize() == widget->maximumSize() &&
        (width != box.width() || height != box.height()))
      widget->setFixedSize(width, height);
    widget->setGeometry(x, top, width, height);
  }
  if (widget->isWindow()) {
    Qt::WindowStates state = widget->windowState();
    // Minimize wins over maximize, and maximize over restore, when several flags are set.
    if (fl & SWP_MINIMIZE) {
      // showMinimized would make a hidden dialog visible, so for one only the state is recorded.
      if (window->visible && widget->isVisible())
        widget->showMinimized();
      else
        widget->setWindowState((state & ~Qt::WindowMaximized) | Qt::WindowMinimized);
    } else if (fl & SWP_MAXIMIZE) {
      widget->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else if (fl & SWP_RESTORE) {
      widget->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
  }
  // Showing comes before activation, which needs a visible widget. With both SWP_SHOW and SWP_HIDE
  // set, the dialog ends up hidden.
  if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
  if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
  if ((fl & SWP_ACTIVATE) && widget->isWindow() && widget->isVisible()) {
    PmRaise(widget);
  }
  window->adjusting = false;
  return TRUE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  PMWINDOW* window = PmFindWindow(hwnd);
  if (window == nullptr || !window->widget) return FALSE;
  SWP swp;
  std::memset(&swp, 0, sizeof swp);
  swp.fl = fl;
  swp.x = x;
  swp.y = y;
  swp.cx = cx;
  swp.cy = cy;
  swp.hwnd = hwnd;
  swp.hwndInsertBehind = hwndInsertBehind;
  return PmAdjustAndApply(window, &swp);
}

// A failed entry does not stop the rest or undo earlier ones; it only turns the result to FALSE. A
// count of 0 gives TRUE.
BOOL WinSetMultWindowPos(HAB hab, PSWP pswp, ULONG cswp) {
  if (pswp == nullptr) return FALSE;
  BOOL all = TRUE;
  for (ULONG i = 0; i < cswp; ++i) {
    const SWP& swp = pswp[i];
    if (!WinSetWindowPos(swp.hwnd, swp.hwndInsertBehind, swp.x, swp.y, swp.cx, swp.cy, swp.fl))
      all = FALSE;
  }
  return all;
}
