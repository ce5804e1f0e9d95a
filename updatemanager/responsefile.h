// The response file VXFIX.RSP that tells the setup program what to do: the
// update type, the backup choice and the package's directory, written new
// into the current directory so that nothing already there is overwritten.
#pragma once

#include <string>

#include "platform/dos/os2def.h"
#include "updatemanager/request.h"

#define RESPONSE_FILE_NAME "VXFIX.RSP"

// Writes VXFIX.RSP new into the current directory; false when it cannot be
// created, with the OS/2 error in *error (ERROR_FILE_EXISTS when a file of
// that name, in any case, or a link is already there: it is left alone).
bool WriteResponseFile(const UpdateRequest& request, APIRET* error = nullptr);

// What an error of WriteResponseFile means, in words.
std::string ResponseFileCause(APIRET error);
