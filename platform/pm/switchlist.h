// The Window List (task list): an entry names a dialog and its icon; on the
// desktop it is how a minimized, hidden dialog is brought back.  Choosing
// the entry (WinSwitchToProgram) shows, restores and activates the dialog,
// which first receives WM_ADJUSTWINDOWPOS with SWP_RESTORE | SWP_SHOW.
#pragma once

#include "platform/pm/window.h"
#include "platform/pm/winpos.h"

typedef LHANDLE HSWITCH;
typedef LHANDLE HPROGRAM;

#define MAXNAMEL 60

#define SWL_INVISIBLE 0x01
#define SWL_GRAYED 0x02
#define SWL_VISIBLE 0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE 0x02

typedef struct _SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;  // an HPOINTER
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;  // SWL_VISIBLE ...
  ULONG fbJump;         // SWL_JUMPABLE ...
  CHAR szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
} SWCNTRL;
typedef SWCNTRL* PSWCNTRL;

// The entry's handle, 0 when hwnd is no window.  A title longer than 63
// bytes is kept cut to 63.
HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl);
// 0 on success, 1 when there is no such entry.
ULONG WinRemoveSwitchEntry(HSWITCH hsw);
// The entry of hwnd (pid is not looked at), 0 when none.
HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
// Copies the entry; 0 on success, 1 when there is no such entry.
ULONG WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL pswctl);
// What choosing the entry does; 0 on success.
ULONG WinSwitchToProgram(HSWITCH hsw);
