// The window helpers of pathtext: a string table text shown in a window,
// and a dialog centred on the desktop.
#include <cstring>

#include "common/pathtext.h"
#include "platform/pm/strtable.h"
#include "platform/pm/window.h"
#include "platform/pm/winpos.h"

// Copies format into out (outSize bytes, terminated), putting argument in
// place of each "%s" and "%" in place of "%%"; any other "%" stays as it
// is, so that a text can never read arguments it was not given.
void FormatWithText(const char* format, const char* argument, char* out, size_t outSize) {
  size_t used = 0;
  auto put = [&](char c) {
    if (used + 1 < outSize) out[used++] = c;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* a = argument; *a != '\0'; ++a) put(*a);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[used] = '\0';
}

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
