// What the families of the window layer share: the window record behind
// every handle, the handle table, the window thread, text conversion and
// dialog units.  Only platform/pm includes this.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/pm/dialog.h"
#include "platform/pm/winpos.h"

class QButtonGroup;
class QEventLoop;

// The record behind a window handle.  Dialogs (WC_FRAME) carry their
// procedure; controls are answered by the class procedure of controls.cc.
struct PMWINDOW {
  HWND hwnd = 0;
  ULONG id = 0;
  ULONG cls = 0;
  ULONG style = 0;
  HWND parent = 0;  // HWND_DESKTOP for a dialog
  HWND owner = 0;
  PFNWP proc = nullptr;
  QPointer<QWidget> widget;
  std::vector<HWND> children;  // template order
  std::string text;            // the window text as PM bytes, "~" included
  bool visible = false;        // WS_VISIBLE as PM keeps it
  bool updateEnabled = true;

  // Template position in dialog units (controls) for re-anchoring to the
  // lower left corner when a sizable dialog changes size.
  LONG duX = 0, duY = 0, duCx = 0, duCy = 0;

  // Dialogs.
  const DIALOGRESOURCE* tmpl = nullptr;
  double unitX = 1, unitY = 1;  // pixels per dialog unit
  bool dismissed = false;
  ULONG result = DID_ERROR;
  QEventLoop* loop = nullptr;
  HPOINTER icon = 0;
  bool adjusting = false;  // a position change of ours is under way

  // Entry fields.
  LONG textLimit = 32;
  bool changed = false;  // EM_QUERYCHANGED

  // Buttons: the exclusive group of an auto radio button.
  QButtonGroup* radioGroup = nullptr;
};

// The window thread and its anchor block; 0 before WinCreateMsgQueue.
bool PmOnWindowThread();
bool PmWindowSystemUp();
HAB PmAnchorBlock();

// Brings a top-level window to the front and activates it (the offscreen
// platform has no stacking to change).
void PmRaise(QWidget* window);

// Handles for windows, help instances, pointers and switch entries: never
// reused during a run, so that a stale handle is known for one.
LHANDLE PmNewHandle();

// The handle table.  PmFindWindow may be called from any thread to test a
// handle; the record itself is touched on the window thread only.
void PmRegisterWindow(PMWINDOW* window);
void PmUnregisterWindow(HWND hwnd);
PMWINDOW* PmFindWindow(HWND hwnd);
std::vector<HWND> PmTopLevelWindows();  // dialogs, oldest first

// Runs fn on the window thread and waits for it (for the calls that PM
// allows from any thread).
void PmRunOnWindowThread(const std::function<void()>& fn);

// Conversions between PM bytes and Qt text: UTF-8 (the kit's texts are
// ASCII), falling back to Latin-1 for bytes that are not UTF-8.
QString PmToQt(const std::string& text);
std::string PmFromQt(const QString& text);
// "~x" as Qt's "&x" (and "&" doubled), for texts with mnemonics.
QString PmMnemonicText(const std::string& text);
// The mnemonic letter of a text (lower case), 0 when none.
char PmMnemonicLetter(const std::string& text);

// Copies text into buffer (cch bytes, terminated); the length copied.
LONG PmCopyText(const std::string& text, LONG cch, char* buffer);

// Controls (controls.cc, one file per kind behind it): the widget of a
// template item, and the class procedure answering control messages.
QWidget* PmCreateControl(PMWINDOW* dialog, PMWINDOW* control, const DIALOGITEM& item,
                         QWidget* parent);
MRESULT PmControlProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);
void PmSetControlText(PMWINDOW* control, const std::string& text);
std::string PmControlText(PMWINDOW* control);
// Notifies the control's owner: WM_CONTROL sent at once.
void PmNotifyOwner(PMWINDOW* control, USHORT code);
// Places a control from its dialog-unit rectangle in a dialog of height
// dialogHeight pixels.
void PmPlaceControl(PMWINDOW* dialog, PMWINDOW* control);

// Dialogs (dialog.cc): whether a widget is a dialog's frame window.
bool PmIsDialogFrame(const QWidget* widget);
// Whether a control of a dialog can take the focus
// (visible, enabled, not a static control).
bool PmTakesFocus(const PMWINDOW* window);
// The default dialog procedure (defdlg.cc): what the mnemonic of control
// does: a button is clicked (a radio button or check box also takes the
// focus); a static text or group box hands the focus to the next control in
// template order that takes it.
void PmActOnMnemonic(PMWINDOW* dialog, PMWINDOW* control);

// The window sends itself WM_ADJUSTWINDOWPOS with swp (which its procedure
// may change) and then carries out the flags.
BOOL PmAdjustAndApply(PMWINDOW* window, SWP* swp);

// Help (help.cc): shows help for dialog hwnd and its focus window id, or
// for the file dialog (window id DID_FILE_DIALOG) owned by hwnd.
void PmShowHelp(HWND hwnd, ULONG windowId, ULONG focusId);
// Ends the associations with a window that goes.
void PmForgetHelpAssociations(HWND hwnd);
// The widget of a pointer, for WM_SETICON.
bool PmPointerIcon(HPOINTER hptr, class QIcon* icon);
// Posted messages not delivered yet.
int PmPendingPosts();
