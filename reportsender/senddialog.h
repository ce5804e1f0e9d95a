// The Send Problem Determination Info dialog (template 100): the user names
// a file, Send starts one transfer thread, Cancel stops it, and the status
// line shows progress and outcome.  Runs on the thread that owns the dialog.
#pragma once

#include "platform/pm/pm.h"

// The help file name, made by the start-up before the dialog runs.
extern char* HelpFileName;

// The dialog procedure.  WM_INITDLG's mp2 is the chosen file (a text) or 0.
// Cancel never ends the dialog; closing the window does.
MRESULT SendDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// TRUE while a transfer thread started by Send runs, as far as the dialog
// knows (SendActive).
BOOL SendInProgress();
