// The window helpers of pathtext: a string table text shown in a window,
// and a dialog centred on the desktop.
#include <cstring>

#include "common/pathtext.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "platform/pm/winpos.h"

BOOL ShowResourceText(HAB hab, HWND window, ULONG stringId, const char* argument) {
  char format[1024];
  WinLoadString(hab, 0, stringId, sizeof format, format);
  if (argument == nullptr) return WinSetWindowText(window, format);
  char text[1024];
  FormatWithText(format, argument, text, sizeof text);
  return WinSetWindowText(window, text);
}

BOOL CenterOnDesktop(HAB hab, HWND window) {
  SWP dialog;
  SWP desktop;
  std::memset(&dialog, 0, sizeof dialog);
  std::memset(&desktop, 0, sizeof desktop);
  WinQueryWindowPos(window, &dialog);
  WinQueryWindowPos(HWND_DESKTOP, &desktop);
  // Each half truncates toward zero on its own, so that a window larger
  // than the desktop overhangs both edges alike.
  dialog.x = desktop.cx / 2 - dialog.cx / 2;
  dialog.y = desktop.cy / 2 - dialog.cy / 2;
  return WinSetMultWindowPos(hab, &dialog, 1);
}
