// The Command Syntax dialog of vxfix (dialog 300): the command line and its
// switches, explained, with a Close button.  It is centred on the desktop;
// Close, Enter, Escape and the frame's close all end it through the default
// dialog processing.
#pragma once

#include <cstdio>

#include "platform/pm/dialog.h"

#define IDD_SYNTAX 300
#define DID_SYNTAX_CLOSE 301

MRESULT SyntaxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

extern const DIALOGRESOURCE SyntaxDialog;

// The dialog's texts as lines on out, indented as the dialog places them:
// the Command Syntax for a terminal, without a window.
void PrintSyntax(FILE* out);
