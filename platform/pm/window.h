// Windows and messages: handles, ids, sending and posting, the message
// queue, state and text of a window (positions: winpos.h).  WinSendMsg calls the
// window's procedure at once on the calling thread.  WinPostMsg may be
// called from any thread; the message is queued for the window's thread and
// arrives in posting order after the message being handled returns.  A post
// to a destroyed window, or by a thread stopped with DosKillThread, is
// dropped.  A posted LM_INSERTITEM or LM_SETITEMTEXT has its item text
// copied at post time.
#pragma once

#include "platform/pm/pmdef.h"

typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// Parameter packing as PM does it.
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(ULONG_PTR)(h))
#define MPFROMLONG(l) ((MPARAM)(ULONG_PTR)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(ULONG_PTR)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) \
  ((MPARAM)(ULONG_PTR)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define MPFROMSH2CH(s, uch1, uch2)                                             \
  ((MPARAM)(ULONG_PTR)(((ULONG)(USHORT)(s)) | (((ULONG)(UCHAR)(uch1)) << 16) | \
                       (((ULONG)(UCHAR)(uch2)) << 24)))
#define LONGFROMMP(mp) ((ULONG)(ULONG_PTR)(mp))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(ULONG_PTR)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(ULONG_PTR)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG_PTR)(mp)) >> 16))
#define CHAR3FROMMP(mp) ((UCHAR)(((ULONG_PTR)(mp)) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)(((ULONG_PTR)(mp)) >> 24))
#define MRFROMLONG(l) ((MRESULT)(ULONG_PTR)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(ULONG_PTR)(USHORT)(s))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((ULONG)(ULONG_PTR)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(ULONG_PTR)(mr))
#define PVOIDFROMMR(mr) ((void*)(mr))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003b
#define WM_CHAR 0x007a
#define WM_SETICON 0x0047
#define WM_QUERYHELPINFO 0x0226
#define WM_USER 0x1000

// WM_COMMAND and WM_HELP: mp1 = MPFROMSHORT(command id),
// mp2 = MPFROM2SHORT(source, TRUE when the pointer caused it).
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

// WM_CONTROL: mp1 = MPFROM2SHORT(control id, notification code),
// mp2 = the control's window handle.

// WM_CHAR: mp1 = MPFROMSH2CH(KC_* flags, repeat count, scan code),
// mp2 = MPFROM2SHORT(character, VK_* virtual key).
#define KC_NONE 0x0000
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0a
#define VK_ALT 0x0b
#define VK_ESC 0x0f
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1a
#define VK_DELETE 0x1b
#define VK_ENTER 0x1e
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2a
#define VK_F12 0x2b

// Window ids.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003

// Window relations for WinQueryWindow.
#define QW_PARENT 5
#define QW_OWNER 6

// The message queue.  The window system (Qt) starts with the first queue of
// the process; windows belong to the thread that created it.  Asked for
// again on that thread, the same queue is handed out and counted; another
// thread gets 0.  cmsg is accepted and not used (the queue has no fixed
// size).
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// The last WinDestroyMsgQueue destroys the windows still open and ends the
// window system.
BOOL WinDestroyMsgQueue(HMQ hmq);

HWND WinWindowFromID(HWND hwndParent, ULONG id);
ULONG WinQueryWindowUShortId(HWND hwnd);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// The anchor block of the thread that owns the window's queue.
HAB WinQueryAnchorBlock(HWND hwnd);
// Sends WM_DESTROY to the window (after the windows it owns), then removes
// it and its children.  Posts still queued for it are dropped.
BOOL WinDestroyWindow(HWND hwnd);

// State.  WinIsWindowEnabled reports the window's own state, as PM does: a
// control of a disabled dialog keeps its own enabled state.
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
// fEnable FALSE stops the window from redrawing and clears its visible
// state without hiding it; WinShowWindow(hwnd, TRUE) or
// WinEnableWindowUpdate(hwnd, TRUE) makes it visible and redraws it.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
// TRUE when the window and all its parents are visible.
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);

// Text: a control's text, a dialog's title.  Mnemonic markers "~" are part
// of the text.  WinQueryWindowText copies at most cchBufferMax - 1 bytes and
// terminates; it returns the length copied.  Setting an entry field's text
// sends EN_CHANGE to its owner; a text longer than the field's limit raises
// the limit rather than losing characters.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
