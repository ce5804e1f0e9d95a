// The Software Update dialog (template 100): the user chooses an action, a
// source and the locations; OK turns them into the program's UpdateRequest
// and runs it on a thread of its own while the dialog waits disabled.
// Escape does nothing; closing the window ends the dialog, except while a
// run is under way.  When the dialog goes it removes the Internet working
// directory if RemoveAfterInstall is on.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pm/pm.h"

// Dialog 100 and its controls.
#define IDD_UPDATE 100
#define IDC_ACTIONGROUP 140
#define IDC_APPLYCODESERVER 145
#define IDC_APPLYWORKSTATION 141
#define IDC_BACKUP 143
#define IDC_RESTORE 142
#define IDC_DELETE 144
#define IDC_SOURCEGROUP 110
#define IDC_LOCAL 111
#define IDC_INTERNET 112
#define IDC_LOCATIONGROUP 120
#define IDC_LOCATION 121
#define IDC_FIND 122
#define IDC_CODESERVERGROUP 510
#define IDC_CODESERVER 511
#define IDC_OK 130
#define IDC_HELP 131

// Help table 400: subtable 401 for this dialog, 402 for the file dialog
// (window 256), 403 for the Internet dialog (window 200).
#define IDH_UPDATE 400
#define IDH_UPDATE_DIALOG 401
#define IDH_UPDATE_FILEDLG 402
#define IDH_UPDATE_INTERNET 403

// Posted by the dialog to itself on Find... with the Local source, so that
// the file dialog opens after the command has been handled.
#define UM_PICKLOCAL 4197  // WM_USER + 101

// The dialog procedure.  WM_INITDLG's mp2 is the program's UpdateRequest,
// which the dialog keeps and edits for the whole of its life.
MRESULT UpdateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// TRUE when OK may be enabled for an apply action: the location field names
// an existing file or directory and, with Apply to Code Server chosen, the
// Code Server field names a Code Server directory.
BOOL ValidateLocations(HWND dialog);

// TRUE when directory holds both B01.ZIP and CPYRIGHT.DAT (letter case
// ignored) and each can be opened for reading.
BOOL IsCodeServerDir(const char* directory);

// The location of a package file picked with Find...: its directory without
// a trailing separator ("/" for a file at the root), into location (size
// bytes); empty when it does not fit.
void PackageLocation(const char* file, char* location, size_t size);

// The help file of the dialog (no directory), set by the dialog path while
// the dialog is shown.
extern std::string HelpFileName;

extern const DIALOGRESOURCE UpdateDialog;
extern const HELPTABLERESOURCE UpdateHelpTable;
