// The Help Manager: help instances made from a help table of the program's
// resources and a help file, associated with dialogs.  F1 or a help button
// in an associated dialog (or one owned by it) shows the panel that the
// dialog's subtable gives for the focused control, else the dialog's
// extended help panel, in a help window titled as the instance says.
//
// Help files are plain text in code page 850 (ASCII in practice), found in
// the current directory, along HELP, then in the kit's help directory:
//   # a comment
//   .panel 141 Apply to Workstation
//   Text of the panel, any number of lines, up to the next .panel line.
// ".panel" is followed by the panel number and its heading.
#pragma once

#include "platform/pm/resource.h"
#include "platform/pm/window.h"

// One control of a help subtable: the window id and its help panel.
struct HELPSUBITEM {
  USHORT idWindow;
  USHORT idPanel;
};
struct HELPSUBTABLE {
  USHORT id;
  const HELPSUBITEM* items;
  ULONG cItems;
};
// One window of a help table: the dialog's (or file dialog's) window id,
// the subtable for its controls and its extended help panel.
struct HELPITEM {
  USHORT idAppWindow;
  USHORT idSubTable;
  USHORT idExtPanel;
};
// A help table resource with the subtables it names.
struct HELPTABLERESOURCE {
  USHORT id;
  const HELPITEM* items;
  ULONG cItems;
  const HELPSUBTABLE* subtables;
  ULONG cSubtables;
};

typedef struct HELPTABLERESOURCE* PHELPTABLE;

// phtHelpTable names a help table of the program's resources by
// PMHELPTABLE(id): 0xFFFF in the high 16 bits, the id in the low 16 bits.
#define PMHELPTABLE(id) ((PHELPTABLE)(ULONG_PTR)(0xffff0000UL | (USHORT)(id)))

typedef struct _HELPINIT {
  ULONG cb;
  ULONG ulReturnCode;   // out: 0, or an HMERR_
  PSZ pszTutorialName;  // not used
  PHELPTABLE phtHelpTable;
  HMODULE hmodHelpTableModule;  // 0: the program's own resources
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;      // TRUE: the panel number is shown too
  PSZ pszHelpLibraryName;  // the help file name
} HELPINIT;
typedef HELPINIT* PHELPINIT;

#define HMERR_NO_FRAME_WND_IN_CHAIN 0x00001001UL
#define HMERR_INVALID_ASSOC_APP_WND 0x00001002UL
#define HMERR_LOAD_DLL 0x00001010UL
#define HMERR_OPEN_LIB_FILE 0x00001014UL
#define HMERR_HELPTABLE_UNDEFINE 0x00001020UL
#define HMERR_RESOURCE_NOT_FOUND 0x00001022UL

// A help instance (a window handle of its own), or 0, with ulReturnCode
// set, when the help table or the help file cannot be found or read.
HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
// Associates the instance with a dialog (and the dialogs it owns); a null
// instance removes the dialog's association.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
// Closes its help window and ends its associations.
BOOL WinDestroyHelpInstance(HWND hwndHelpInstance);
// The instance associated with hwnd or the nearest of its owners, else the
// answer of WM_QUERYHELPINFO from hwnd and its owners; 0 when none.
HWND WinQueryHelpInstance(HWND hwndApp);
