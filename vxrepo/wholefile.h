// Files that vxrepo reads and writes whole: metadata, key files, the
// periods.  A write replaces the file through the kit's atomic file, so a
// repository or key directory never holds half a file.
#pragma once

#include <string>

// False when path cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);
// Writes text as path (its directory made when missing) with mode, less
// the umask; false with the cause.
bool WriteWholeFile(const std::string& path, const std::string& text, unsigned mode,
                    std::string& cause);
