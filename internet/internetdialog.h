// The Available Internet Software Updates dialog (template 200): lists the
// repository's versions, preselects "Server v4", lists the chosen version's
// updates and copies the selected update into the working directory,
// closing with 1 when it has arrived and with DID_CANCEL when cancelled.
// At most one update list fetch and one download run at a time.
#pragma once

#include "platform/pm/pm.h"

// Dialog 200 and its controls.
#define IDD_INTERNET 200
#define IDC_REPOSITORYGROUP 250
#define IDC_REPOSITORY 251
#define IDC_UPDATESGROUP 211
#define IDC_UPDATES 210
#define IDC_WORKDIRGROUP 240
#define IDC_WORKDIR 241
#define IDC_REMOVEDIR 242
#define IDC_STATUSGROUP 220
#define IDC_STATUS 221
#define IDC_GET 230
#define IDC_INTERNETHELP 231

// The dialog's messages to itself; the workers' completion messages are in
// workers.h.
#define UM_LISTVERSIONS 4200
#define UM_LISTUPDATES 4202
#define UM_DOWNLOAD 4204
// Posted when a running update list fetch has been replaced by a new one:
// every item the replaced fetch posted has arrived before it.
#define UM_UPDATESREPLACED 4206

// The creation data that WinDlgBox carries to the dialog: read on opening,
// written back only when an update has been received, so that a cancelled
// or failed opening leaves both as they were.  The record must outlive the
// dialog.
struct InternetDialogData {
  // Shown in the working directory field; on success the directory the
  // update went into.
  char workingDirectory[CCHMAXPATH];
  // The state of "Remove directory after install".
  bool removeAfterInstall;
  // The update is for a Code Server (codepush checks it), not for this
  // workstation's product, which a download must fit.
  bool forCodeServer;
};

// The dialog procedure; its creation data is an InternetDialogData (null
// opens it with an empty field and stores nothing).
MRESULT InternetDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

extern const DIALOGRESOURCE InternetDialog;
