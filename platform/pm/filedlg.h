// The standard open/save file dialog (Qt's own widgets, window id
// DID_FILE_DIALOG).  szFullFile carries the initial file specification in,
// a directory and a pattern such as "*.lst" (names match without regard to
// case), and the fully qualified name of the chosen file out.
#pragma once

#include "platform/dos/os2def.h"
#include "platform/pm/window.h"

#define DID_FILE_DIALOG 256

#define FDS_CENTER 0x00000001UL
#define FDS_CUSTOM 0x00000002UL
#define FDS_FILTERUNION 0x00000004UL
#define FDS_HELPBUTTON 0x00000008UL
#define FDS_APPLYBUTTON 0x00000010UL
#define FDS_PRELOAD_VOLINFO 0x00000020UL
#define FDS_MODELESS 0x00000040UL
#define FDS_INCLUDE_EAS 0x00000080UL
#define FDS_OPEN_DIALOG 0x00000100UL
#define FDS_SAVEAS_DIALOG 0x00000200UL
#define FDS_MULTIPLESEL 0x00000400UL
#define FDS_ENABLEFILELB 0x00000800UL

typedef PSZ* PAPSZ;

typedef struct _FILEDLG {
  ULONG cbSize;
  ULONG fl;  // FDS_*
  ULONG ulUser;
  LONG lReturn;  // out: DID_OK or DID_CANCEL
  LONG lSRC;     // out: 0, or an error
  PSZ pszTitle;
  PSZ pszOKButton;        // not used: the button reads "Open" or "Save"
  PFNWP pfnDlgProc;       // not used
  PSZ pszIType;           // not used
  PAPSZ papszITypeList;   // not used
  PSZ pszIDrive;          // not used
  PAPSZ papszIDriveList;  // not used
  HMODULE hMod;           // not used
  CHAR szFullFile[CCHMAXPATH];
  PAPSZ papszFQFilename;  // not used: one file is chosen
  ULONG ulFQFCount;       // out: 1 on DID_OK
  USHORT usDlgId;
  SHORT x;
  SHORT y;
  SHORT sEAType;
} FILEDLG;
typedef FILEDLG* PFILEDLG;

// Runs the dialog modally (owner hwndOwner) and fills lReturn and, on
// DID_OK, szFullFile.  A chosen name that does not fit szFullFile is
// refused: lReturn DID_CANCEL, lSRC ERROR_FILENAME_EXCED_RANGE.  The Help
// button (FDS_HELPBUTTON) and F1 show help for window DID_FILE_DIALOG
// through the owner's help instance.  Returns a non-zero handle when the
// dialog ran, 0 on failure.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
