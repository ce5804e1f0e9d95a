// Window positions: where a window is, in pixels from the lower left corner
// of its parent (for a dialog: of the desktop), and moving, sizing,
// minimizing and restoring it through WM_ADJUSTWINDOWPOS.
#pragma once

#include "platform/pm/window.h"

// The size of a dialog is that of its client
// area, the part the template lays out.
typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP;
typedef SWP* PSWP;

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// Fills x, y, cx, cy and hwnd; fl holds SWP_MINIMIZE or SWP_MAXIMIZE when the
// window is in that state, and SWP_MOVE | SWP_SIZE, so that the record
// applied again puts the window where it was.  HWND_DESKTOP gives the
// screen.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
// A dialog first receives WM_ADJUSTWINDOWPOS with the record (mp1), which
// its procedure may change; SWP_MINIMIZE, SWP_RESTORE, SWP_SHOW, SWP_HIDE,
// SWP_MOVE, SWP_SIZE and SWP_ACTIVATE are carried out.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinSetMultWindowPos(HAB hab, PSWP pswp, ULONG cswp);
