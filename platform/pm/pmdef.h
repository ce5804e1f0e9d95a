// Base types of Presentation Manager as the kit uses them: one handle type
// for every window, dialog or control, and message parameters the width of
// a pointer.
#pragma once

#include "platform/dos/os2def.h"

typedef ULONG_PTR LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef HWND* PHWND;
typedef LHANDLE HPOINTER;
typedef void* MPARAM;
typedef void* MRESULT;
