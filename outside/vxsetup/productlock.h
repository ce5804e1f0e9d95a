// The product directory, opened and locked for the whole of one request, so
// that two vxsetup runs, whoever starts them, never interleave their changes
// or backups.  The lock belongs to the open directory and ends with the
// process, so a killed run leaves none behind.
#pragma once

#include <string>

#include "outside/vxsetup/outcome.h"

// The open, exclusively locked directory at path; the caller closes it at
// the end of the request.  -1 with outcome failed: VXSETUP_IO_FAILURE when
// it is missing or cannot be opened or locked, VXSETUP_BUSY at once when
// another vxsetup holds it.
int OpenProduct(const std::string& path, SetupOutcome& outcome);
