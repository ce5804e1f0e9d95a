// Dialogs from templates kept as tables in the program's resources, the
// modal loop and the default dialog procedure.  Coordinates in templates are
// dialog units, origin the lower left corner of the dialog's client area:
// one unit is a quarter of the dialog font's average character width
// across, an eighth of its height up.
#pragma once

#include "platform/pm/controls.h"
#include "platform/pm/resource.h"
#include "platform/pm/window.h"

// Frame creation flags and frame styles of a dialog template.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL

#define FS_ICON 0x00000001UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SIZEBORDER 0x00000800UL

// One control of a template, in template order (which is the tab order and
// defines the groups).  Controls need WS_VISIBLE to be shown, as in PM.
struct DIALOGITEM {
  ULONG id;
  ULONG cls;          // WC_STATIC, WC_BUTTON, WC_ENTRYFIELD, WC_LISTBOX, WC_COMBOBOX
  const char* text;   // "~" marks the mnemonic; may be null
  LONG x, y, cx, cy;  // dialog units
  ULONG style;        // class styles | WS_*
};

// A dialog template: its id (also the dialog's window id), title, frame
// flags and styles, size, and controls.  cx, cy are the client area.
struct DIALOGRESOURCE {
  ULONG id;
  const char* title;
  ULONG frameFlags;   // FCF_*
  ULONG style;        // FS_* | WS_VISIBLE ...
  LONG x, y, cx, cy;  // dialog units; x, y on the desktop
  const DIALOGITEM* items;
  ULONG cItems;
};

// Builds the dialog of template idDlg from the program's resources
// (hmod 0), sends WM_INITDLG (mp1 the control that will get the focus, mp2
// pCreateParams), then sets the focus to the first enabled tab stop unless
// the procedure returned TRUE.  Returns 0 when there is no such template.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Shows the dialog and runs the modal loop (the owner takes no input
// meanwhile) until WinDismissDlg; returns its result.
ULONG WinProcessDlg(HWND hwndDlg);
// WinLoadDlg, WinProcessDlg, WinDestroyWindow; DID_ERROR when the dialog
// cannot be built.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Hides the dialog and ends its modal loop with ulResult.
BOOL WinDismissDlg(HWND hwndDlg, ULONG ulResult);

// The default processing of a dialog:
//   WM_COMMAND      dismisses the dialog with the command id
//   WM_CLOSE        posts WM_COMMAND DID_CANCEL
//   WM_CHAR         Enter (VK_NEWLINE, VK_ENTER) presses the focused push
//                   button, else the default (BS_DEFAULT) button when it is
//                   enabled; Escape posts WM_COMMAND DID_CANCEL; returns TRUE
//                   when it used the key
//   WM_HELP         shows help for the focused control (help.h)
//   WM_SETICON      makes mp1 (an HPOINTER) the dialog's icon
//   WM_INITDLG      FALSE; everything else 0
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
