// Start-up of vxfix: the command line turned into the UpdateRequest, the
// update log located, and one of three paths taken: the Command Syntax
// dialog, the Software Update dialog, or the windowless update run.
// VxfixMain returns the request's result.
#pragma once

#include "platform/pm/pmdef.h"
#include "updatemanager/request.h"

// The entry function: returns the request's result, the exit status.
LONG VxfixMain(int argc, char** argv);

// Fills the request from the command line and REMOTE_INSTALL_STATE; true
// exactly when request.Result is 0.  Rewrites a leading "-" of each switch
// to "/" in argv itself.
bool ParseCommandLine(int argc, char** argv, UpdateRequest& request);
