// The dialog paths of vxfix: the Command Syntax dialog when the request asks
// for it, else the Software Update dialog with the request as its creation
// data.  vxfix's windowless half defines RunDialogs by handing the run to
// the window half (vxfix-window), which defines it with the dialogs.
#pragma once

#include "updatemanager/request.h"

// The program name of vxfix's window half, in the kit's tool directory.
#define VXFIX_WINDOW_PROGRAM "vxfix-window"

// Shows the dialog the request asks for, once a display is known to be
// there, and returns when it has ended; request.Result holds the outcome.
void RunDialogs(const char* programPath, UpdateRequest& request);
