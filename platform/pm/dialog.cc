// Dialogs from templates: building the window and its controls, WM_INITDLG
// and the initial focus, the modal loop and dismissal.  The keys a dialog's
// controls leave alone go to its procedure as WM_CHAR.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "platform/pm/accessible.h"
#include "platform/pm/controlkinds.h"
#include "platform/pm/pmprivate.h"
#include "platform/pm/qtbridge.h"

namespace {

const DIALOGRESOURCE* FindTemplate(ULONG id) {
  for (ULONG i = 0; i < ProgramResources.cDialogs; ++i) {
    const DIALOGRESOURCE* candidate = ProgramResources.dialogs[i];
    if (candidate != nullptr && candidate->id == id) return candidate;
  }
  return nullptr;
}

ULONG ButtonType(ULONG style) { return style & 0x000f; }

// The control that gets the focus when the procedure leaves it to the
// platform: the first tab stop that can take it, else the first control
// that can.
HWND FirstFocusControl(const PMWINDOW* dialog) {
  for (HWND child : dialog->children) {
    PMWINDOW* control = PmFindWindow(child);
    if (control != nullptr && (control->style & WS_TABSTOP) && PmTakesFocus(control)) return child;
  }
  for (HWND child : dialog->children) {
    PMWINDOW* control = PmFindWindow(child);
    if (control != nullptr && PmTakesFocus(control)) return child;
  }
  return 0;
}

// WM_CHAR parameters of a Qt key press.
void KeyParameters(const QKeyEvent* event, USHORT* flags, USHORT* character, USHORT* virtualKey,
                   UCHAR* scanCode) {
  USHORT vk = 0;
  switch (event->key()) {
    case Qt::Key_Return:
      vk = VK_NEWLINE;
      break;
    case Qt::Key_Enter:
      vk = VK_ENTER;
      break;
    case Qt::Key_Escape:
      vk = VK_ESC;
      break;
    case Qt::Key_Tab:
      vk = VK_TAB;
      break;
    case Qt::Key_Backtab:
      vk = VK_BACKTAB;
      break;
    case Qt::Key_Backspace:
      vk = VK_BACKSPACE;
      break;
    case Qt::Key_Space:
      vk = VK_SPACE;
      break;
    case Qt::Key_PageUp:
      vk = VK_PAGEUP;
      break;
    case Qt::Key_PageDown:
      vk = VK_PAGEDOWN;
      break;
    case Qt::Key_End:
      vk = VK_END;
      break;
    case Qt::Key_Home:
      vk = VK_HOME;
      break;
    case Qt::Key_Left:
      vk = VK_LEFT;
      break;
    case Qt::Key_Up:
      vk = VK_UP;
      break;
    case Qt::Key_Right:
      vk = VK_RIGHT;
      break;
    case Qt::Key_Down:
      vk = VK_DOWN;
      break;
    case Qt::Key_Insert:
      vk = VK_INSERT;
      break;
    case Qt::Key_Delete:
      vk = VK_DELETE;
      break;
    default:
      if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12)
        vk = static_cast<USHORT>(VK_F1 + (event->key() - Qt::Key_F1));
      break;
  }
  USHORT fs = 0;
  USHORT ch = 0;
  if (vk != 0) fs |= KC_VIRTUALKEY;
  QByteArray text = event->text().toLatin1();
  if (!text.isEmpty() && static_cast<unsigned char>(text[0]) >= 32 && text[0] != 127) {
    fs |= KC_CHAR;
    ch = static_cast<unsigned char>(text[0]);
  }
  if (event->modifiers() & Qt::ShiftModifier) fs |= KC_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) fs |= KC_CTRL;
  if (event->modifiers() & Qt::AltModifier) fs |= KC_ALT;
  if (event->type() == QEvent::KeyRelease) fs |= KC_KEYUP;
  if (event->isAutoRepeat()) fs |= KC_PREVDOWN;
  fs |= KC_SCANCODE;
  *flags = fs;
  *character = ch;
  *virtualKey = vk;
  *scanCode = static_cast<UCHAR>(event->nativeScanCode() & 0xff);
}

// The dialog's window.  Keys that its controls leave alone come here and
// go to the dialog procedure as WM_CHAR; F1 becomes WM_HELP, as PM's
// accelerators make it; the frame's close request becomes WM_CLOSE; a
// minimize or restore by the window manager becomes WM_ADJUSTWINDOWPOS.
class PmDialog : public QWidget {
 public:
  PmDialog(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}
  HWND hwnd = 0;

  // Delivers a key to the dialog procedure; true when it was used.
  bool DeliverKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
      WinSendMsg(hwnd, WM_HELP, MPFROMSHORT(0), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
      return true;
    }
    USHORT fs, ch, vk;
    UCHAR scan;
    KeyParameters(event, &fs, &ch, &vk, &scan);
    if (fs == KC_SCANCODE) return false;  // a lone modifier
    MRESULT used = WinSendMsg(hwnd, WM_CHAR, MPFROMSH2CH(fs, 1, scan), MPFROM2SHORT(ch, vk));
    return LONGFROMMR(used) != 0;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!DeliverKey(event)) event->ignore();
  }

  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    PMWINDOW* window = PmFindWindow(hwnd);
    if (window == nullptr || window->adjusting) return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    bool minimized = windowState() & Qt::WindowMinimized;
    if (wasMinimized == minimized) return;
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    swp.fl = minimized ? SWP_MINIMIZE : (SWP_RESTORE | SWP_SHOW);
    if (!minimized) window->visible = true;  // the window manager showed it
    window->adjusting = true;
    if (window->proc != nullptr) window->proc(hwnd, WM_ADJUSTWINDOWPOS, MPFROMP(&swp), MPVOID);
    if (PMWINDOW* still = PmFindWindow(hwnd)) still->adjusting = false;
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    PMWINDOW* window = PmFindWindow(hwnd);
    if (window == nullptr) return;
    // PM keeps controls where the template puts them from the lower left.
    for (HWND child : window->children)
      if (PMWINDOW* control = PmFindWindow(child)) PmPlaceControl(window, control);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::Shortcut)
      return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    HWND controlHwnd = PmWindowFromWidget(widget, false);
    PMWINDOW* control = PmFindWindow(controlHwnd);
    PMWINDOW* dialog = PmFindWindow(hwnd);
    if (control == nullptr || dialog == nullptr) return false;
    if (event->type() == QEvent::Shortcut) {
      PmActOnMnemonic(dialog, control);
      return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // A list box reports Enter to its owner, then passes the key on.
        if (control->cls == WC_LISTBOX) {
          PmNotifyOwner(control, LN_ENTER);
          if (PmFindWindow(hwnd) == nullptr) return true;
        }
        DeliverKey(key);
        return true;
      case Qt::Key_Escape:
      case Qt::Key_F1:
        DeliverKey(key);
        return true;
      default:
        return false;
    }
  }
};

// Pixels per dialog unit: a quarter of the font's average character width
// across, an eighth of its height up.
void MeasureUnits(const QFont& font, double* unitX, double* unitY) {
  QFontMetricsF metrics(font);
  static const QString sample =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  double average = metrics.horizontalAdvance(sample) / sample.size();
  *unitX = average / 4.0;
  *unitY = metrics.height() / 8.0;
}

bool Sizable(const DIALOGRESOURCE* tmpl) {
  return (tmpl->frameFlags & FCF_SIZEBORDER) || (tmpl->style & FS_SIZEBORDER);
}

// The frame offers what the template asks for, and no maximize where the
// dialog cannot change size.
Qt::WindowFlags FrameFlags(const DIALOGRESOURCE* tmpl, bool owned) {
  Qt::WindowFlags flags = (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if (tmpl->frameFlags & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
  if (tmpl->frameFlags & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (tmpl->frameFlags & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if ((tmpl->frameFlags & FCF_MAXBUTTON) && Sizable(tmpl)) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// Auto radio buttons between one WS_GROUP control and the next form an
// exclusive group.
void GroupRadioButtons(PMWINDOW* dialog) {
  QButtonGroup* group = nullptr;
  for (HWND child : dialog->children) {
    PMWINDOW* control = PmFindWindow(child);
    if (control == nullptr) continue;
    if (control->style & WS_GROUP) group = nullptr;
    if (control->cls != WC_BUTTON || ButtonType(control->style) != BS_AUTORADIOBUTTON) continue;
    auto* button = qobject_cast<QAbstractButton*>(control->widget.data());
    if (button == nullptr) continue;
    if (group == nullptr) {
      group = new QButtonGroup(dialog->widget);
      group->setExclusive(true);
    }
    group->addButton(button, static_cast<int>(control->id));
    control->radioGroup = group;
  }
}

int modalDepth = 0;

}  // namespace

int PmModalDepth() { return modalDepth; }

bool PmIsDialogFrame(const QWidget* widget) {
  return dynamic_cast<const PmDialog*>(widget) != nullptr;
}

bool PmTakesFocus(const PMWINDOW* window) {
  if (window->cls == WC_STATIC) return false;
  if (!window->widget || !window->widget->isEnabledTo(window->widget->window())) return false;
  if (window->cls == WC_BUTTON && (window->style & BS_NOPOINTERFOCUS) &&
      !(window->style & WS_TABSTOP))
    return false;
  return window->visible;
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  if (!PmOnWindowThread() || hmod != 0) return 0;
  const DIALOGRESOURCE* tmpl = FindTemplate(idDlg);
  if (tmpl == nullptr) return 0;
  PMWINDOW* owner = hwndOwner == HWND_DESKTOP ? nullptr : PmFindWindow(hwndOwner);

  auto* dialog = new PMWINDOW;
  dialog->hwnd = PmNewHandle();
  dialog->id = tmpl->id;
  dialog->cls = WC_FRAME;
  dialog->style = tmpl->style;
  dialog->parent = HWND_DESKTOP;
  dialog->owner = owner != nullptr ? owner->hwnd : 0;
  dialog->proc = pfnDlgProc;
  dialog->tmpl = tmpl;
  dialog->text = tmpl->title != nullptr ? tmpl->title : "";

  // The owner carries the dialog in Qt (stacking, modality) unless it is
  // disabled, a state Qt would pass on to the dialog.
  QWidget* ownerWidget = owner != nullptr && owner->widget && owner->widget->isEnabled()
                             ? owner->widget.data()
                             : nullptr;
  auto* widget = new PmDialog(ownerWidget, FrameFlags(tmpl, ownerWidget != nullptr));
  widget->hwnd = dialog->hwnd;
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->setWindowTitle(PmToQt(dialog->text));
  dialog->widget = widget;
  MeasureUnits(widget->font(), &dialog->unitX, &dialog->unitY);
  int width = static_cast<int>(std::lround(tmpl->cx * dialog->unitX));
  int height = static_cast<int>(std::lround(tmpl->cy * dialog->unitY));
  if (Sizable(tmpl))
    widget->resize(width, height);
  else
    widget->setFixedSize(width, height);
  QScreen* screen = QGuiApplication::primaryScreen();
  int screenHeight = screen != nullptr ? screen->geometry().height() : height;
  int x = static_cast<int>(std::lround(tmpl->x * dialog->unitX));
  int y = static_cast<int>(std::lround(tmpl->y * dialog->unitY));
  widget->move(x, screenHeight - (y + height));
  PmRegisterWindow(dialog);

  for (ULONG i = 0; i < tmpl->cItems; ++i) {
    const DIALOGITEM& item = tmpl->items[i];
    auto* control = new PMWINDOW;
    control->hwnd = PmNewHandle();
    control->id = item.id;
    control->cls = item.cls;
    control->style = item.style;
    control->parent = dialog->hwnd;
    control->owner = dialog->hwnd;
    control->text = item.text != nullptr ? item.text : "";
    control->duX = item.x;
    control->duY = item.y;
    control->duCx = item.cx;
    control->duCy = item.cy;
    control->visible = (item.style & WS_VISIBLE) != 0;
    QWidget* child = PmCreateControl(dialog, control, item, widget);
    control->widget = child;
    PmRegisterWindow(control);
    dialog->children.push_back(control->hwnd);
    PmPlaceControl(dialog, control);
    if (!control->visible) child->setVisible(false);
    if (item.style & WS_DISABLED) child->setEnabled(false);
    child->installEventFilter(widget);
  }
  GroupRadioButtons(dialog);
  PmLabelControls(dialog);
  // A group box draws only its frame and title, and takes no pointer input:
  // it stands over the controls it holds so that none hides its title.
  for (HWND child : dialog->children)
    if (PMWINDOW* control = PmFindWindow(child))
      if (control->widget && PmIsGroupBox(control->widget)) control->widget->raise();

  HWND hwnd = dialog->hwnd;
  HWND focus = FirstFocusControl(dialog);
  MRESULT setFocus = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(focus), MPFROMP(pCreateParams));
  dialog = PmFindWindow(hwnd);
  if (dialog == nullptr) return 0;
  if (LONGFROMMR(setFocus) == FALSE) {
    // The focus control may have changed state during WM_INITDLG.
    focus = FirstFocusControl(dialog);
    if (focus != 0) WinSetFocus(HWND_DESKTOP, focus);
  }
  if ((tmpl->style & WS_VISIBLE) && !dialog->dismissed) {
    dialog->visible = true;
    dialog->widget->show();
  }
  return hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
  PMWINDOW* dialog = PmFindWindow(hwndDlg);
  if (dialog == nullptr || dialog->cls != WC_FRAME || !dialog->widget) return DID_ERROR;
  if (!dialog->dismissed) {
    QWidget* widget = dialog->widget;
    if (!widget->isVisible()) {
      // The owner takes no input while its dialog runs.
      widget->setWindowModality(widget->parentWidget() != nullptr ? Qt::WindowModal : Qt::NonModal);
      widget->show();
    }
    dialog->visible = true;
    PmRaise(widget);
    QEventLoop loop;
    dialog->loop = &loop;
    ++modalDepth;
    loop.exec(QEventLoop::DialogExec);
    --modalDepth;
    dialog = PmFindWindow(hwndDlg);
    if (dialog == nullptr) return DID_ERROR;
    dialog->loop = nullptr;
  }
  return dialog->result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (hwnd == 0) return DID_ERROR;
  ULONG result = WinProcessDlg(hwnd);
  WinDestroyWindow(hwnd);
  return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG ulResult) {
  PMWINDOW* dialog = PmFindWindow(hwndDlg);
  if (dialog == nullptr || dialog->cls != WC_FRAME) return FALSE;
  dialog->dismissed = true;
  dialog->result = ulResult;
  dialog->visible = false;
  if (dialog->widget) dialog->widget->hide();
  if (dialog->loop != nullptr) dialog->loop->exit(0);
  return TRUE;
}
