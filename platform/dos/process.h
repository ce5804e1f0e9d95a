// The running program: its executable, the kit's directories, and the
// mapping of a program result to an 8-bit exit status.
#pragma once

#include <string>

enum KitDirectory { KIT_BINDIR, KIT_LIBDIR, KIT_HELPDIR, KIT_SHAREDIR, KIT_ETCDIR };

// Full path of the running executable.
std::string ExecutablePath();
// A directory of the kit the running executable belongs to: its prefix is
// the parent of the executable's directory (<prefix>/bin/vxfix), laid out as
// bin/, lib/vxkit/, share/vxkit/help/, share/vxkit/, etc/.
std::string KitPath(KitDirectory which);

// Exit status for a program result: 0 to 255 stand as they are; any other
// value gives its low byte, or when that is 0 its next non-zero byte, so that
// no failing result reaches the shell as 0 (5632 = 0x1600 gives 0x16,
// -6 gives 250).
int ExitStatusFor(long result);
