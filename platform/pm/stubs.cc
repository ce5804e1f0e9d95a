// Placeholder definitions while the window layer is written; every call
// fails as it does without a window system.
#include "platform/pm/pm.h"
#include "platform/pm/qtbridge.h"

// Answers each call with a constant and keeps no state, so callers take their failure path.
// Handles come back as 0, BOOL results as FALSE, and calls for which 0 would read as success
// return an error code instead. The one side effect is in WinQueryWindowText, which empties the
// caller's buffer. Functions also defined in window.cc, switchlist.cc and winpos.cc have the same
// signatures here, so a program can link only one definition of each.
HMQ WinCreateMsgQueue(HAB, LONG) { return 0; }
BOOL WinDestroyMsgQueue(HMQ) { return FALSE; }
HWND WinWindowFromID(HWND, ULONG) { return 0; }
ULONG WinQueryWindowUShortId(HWND) { return 0; }
HWND WinQueryWindow(HWND, LONG) { return 0; }
MRESULT WinSendMsg(HWND, ULONG, MPARAM, MPARAM) { return 0; }
MRESULT WinSendDlgItemMsg(HWND, ULONG, ULONG, MPARAM, MPARAM) { return 0; }
BOOL WinPostMsg(HWND, ULONG, MPARAM, MPARAM) { return FALSE; }
BOOL WinIsWindow(HAB, HWND) { return FALSE; }
HAB WinQueryAnchorBlock(HWND) { return 0; }
BOOL WinDestroyWindow(HWND) { return FALSE; }
BOOL WinEnableWindow(HWND, BOOL) { return FALSE; }
BOOL WinIsWindowEnabled(HWND) { return FALSE; }
BOOL WinEnableWindowUpdate(HWND, BOOL) { return FALSE; }
BOOL WinShowWindow(HWND, BOOL) { return FALSE; }
BOOL WinIsWindowVisible(HWND) { return FALSE; }
BOOL WinSetFocus(HWND, HWND) { return FALSE; }
HWND WinQueryFocus(HWND) { return 0; }
HWND WinQueryActiveWindow(HWND) { return 0; }
// The buffer is emptied so that a caller that ignores the result still reads a valid string. With
// a null buffer or cch of 0 there is no room for a terminator and nothing is written.
LONG WinQueryWindowText(HWND, LONG cch, PCHAR buf) {
  if (buf && cch > 0) buf[0] = '\0';
  return 0;
}
LONG WinQueryWindowTextLength(HWND) { return 0; }
BOOL WinSetWindowText(HWND, PCSZ) { return FALSE; }
BOOL WinQueryWindowPos(HWND, PSWP) { return FALSE; }
BOOL WinSetWindowPos(HWND, HWND, LONG, LONG, LONG, LONG, ULONG) { return FALSE; }
BOOL WinSetMultWindowPos(HAB, PSWP, ULONG) { return FALSE; }
HWND WinLoadDlg(HWND, HWND, PFNWP, HMODULE, ULONG, PVOID) { return 0; }
// DID_ERROR (0xffff) differs from DID_OK (1) and DID_CANCEL (2), so a failed dialog is not taken
// for a user's answer.
ULONG WinProcessDlg(HWND) { return DID_ERROR; }
ULONG WinDlgBox(HWND, HWND, PFNWP, HMODULE, ULONG, PVOID) { return DID_ERROR; }
BOOL WinDismissDlg(HWND, ULONG) { return FALSE; }
MRESULT WinDefDlgProc(HWND, ULONG, MPARAM, MPARAM) { return 0; }
ULONG WinMessageBox(HWND, HWND, PCSZ, PCSZ, ULONG, ULONG) { return MBID_ERROR; }
HWND WinFileDlg(HWND, HWND, PFILEDLG) { return 0; }
HWND WinCreateHelpInstance(HAB, PHELPINIT) { return 0; }
BOOL WinAssociateHelpInstance(HWND, HWND) { return FALSE; }
BOOL WinDestroyHelpInstance(HWND) { return FALSE; }
HWND WinQueryHelpInstance(HWND) { return 0; }
HSWITCH WinAddSwitchEntry(PSWCNTRL) { return 0; }
// The switch calls that return ULONG use 0 for success, so failure has to be 1.
ULONG WinRemoveSwitchEntry(HSWITCH) { return 1; }
HSWITCH WinQuerySwitchHandle(HWND, PID) { return 0; }
ULONG WinQuerySwitchEntry(HSWITCH, PSWCNTRL) { return 1; }
ULONG WinSwitchToProgram(HSWITCH) { return 1; }
HPOINTER WinLoadPointer(HWND, HMODULE, ULONG) { return 0; }
BOOL WinDestroyPointer(HPOINTER) { return FALSE; }
QWidget* PmWidgetFromWindow(HWND) { return nullptr; }
HWND PmWindowFromWidget(const QWidget*, bool) { return 0; }
ULONG PmWindowClass(HWND) { return 0; }
ULONG PmWindowStyle(HWND) { return 0; }
int PmChildCount(HWND) { return 0; }
HWND PmChildAt(HWND, int) { return 0; }
bool PmInModalLoop(HWND) { return false; }
QWidget* PmHelpWindow(HWND) { return nullptr; }
