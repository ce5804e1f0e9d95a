// The window calls of a program built without the window system (linked
// from platform_pm_nowindow instead of platform_pm).  Such a program has no
// window, so every handle is invalid: a post reaches no one and fails, as
// PM fails a post to a handle that is not a window.
#include "platform/pm/window.h"

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return FALSE; }
