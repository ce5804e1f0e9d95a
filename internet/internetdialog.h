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

// The dialog procedure; no creation data.  Reads WorkingDirectory and
// RemoveAfterInstall on opening and writes them back only when an update
// has been received.
MRESULT InternetDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

extern const DIALOGRESOURCE InternetDialog;
