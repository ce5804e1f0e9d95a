// Pointers and icons: pointer resources of the program, each an XPM image
// given as its lines (so that a program defines them with no image library).
#pragma once

#include "platform/pm/resource.h"
#include "platform/pm/window.h"

struct POINTERRESOURCE {
  ULONG id;
  const char* const* xpm;  // the XPM lines
  ULONG cLines;
};

// Pointer idPtr of the program's resources (hmod 0); 0 when there is none
// or there is no window system.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idPtr);
BOOL WinDestroyPointer(HPOINTER hptr);
