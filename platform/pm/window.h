// Windows and messages: handles, ids, sending and posting.  WinSendMsg calls
// the window's procedure at once on the calling thread.  WinPostMsg may be
// called from any thread; the message is queued for the window's thread and
// arrives in posting order after the message being handled returns.  A post
// to a destroyed window, or by a thread stopped with DosKillThread, is
// dropped.  A posted LM_INSERTITEM has its item text copied at post time.
#pragma once

#include "platform/pm/pmdef.h"

typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)

// Parameter packing as PM does it.
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(ULONG_PTR)(h))
#define MPFROMLONG(l) ((MPARAM)(ULONG_PTR)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(ULONG_PTR)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(ULONG_PTR)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define LONGFROMMP(mp) ((ULONG)(ULONG_PTR)(mp))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define HWNDFROMMP(mp) ((HWND)(ULONG_PTR)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(ULONG_PTR)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG_PTR)(mp)) >> 16))
#define MRFROMLONG(l) ((MRESULT)(ULONG_PTR)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(ULONG_PTR)(USHORT)(s))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((ULONG)(ULONG_PTR)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(ULONG_PTR)(mr))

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

// Window ids.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003

HWND WinWindowFromID(HWND hwndParent, ULONG id);
ULONG WinQueryWindowUShortId(HWND hwnd);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1,
                          MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinIsWindow(HAB hab, HWND hwnd);
