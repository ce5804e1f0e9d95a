// Anchor blocks and string tables.  These work with no window system at all:
// WinInitialize only hands out an anchor block (the window system starts with
// the first message queue), and WinLoadString reads the program's own string
// table with or without an anchor block.
#pragma once

#include "platform/pm/pmdef.h"

HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);

// Copies string id of module hmod (0: the program's own) into pchBuffer,
// cut to cchMax - 1 bytes and terminated; returns the length copied, 0 (and
// an empty buffer) when there is no such string.
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
