// A program's own resources, bound into the executable as OS/2 binds them
// into an .EXE: each program (and each test executable that needs them)
// defines the one object ProgramResources.  Module handle 0 in the resource
// calls means these.  Texts are plain byte strings; the kit's texts are ASCII,
// so code page 850 and UTF-8 agree on every one of them.
#pragma once

#include "platform/pm/pmdef.h"

struct STRINGRESOURCE {
  ULONG id;
  const char* text;
};

// Defined by the window layer (dialog.h, help.h, pointer.h).
struct DIALOGRESOURCE;
struct HELPTABLERESOURCE;
struct POINTERRESOURCE;

struct PROGRAMRESOURCES {
  const STRINGRESOURCE* strings;
  ULONG cStrings;
  const DIALOGRESOURCE* const* dialogs;
  ULONG cDialogs;
  const HELPTABLERESOURCE* const* helpTables;
  ULONG cHelpTables;
  const POINTERRESOURCE* const* pointers;
  ULONG cPointers;
};

extern const PROGRAMRESOURCES ProgramResources;
