// Case-insensitive name resolution, as OS/2 file systems match names.  A
// name that exists as given is used as it is; otherwise each component that
// does not exist is matched without regard to case against its directory's
// entries, the first match in byte order winning.  Components that match
// nothing are kept as given, so a name to be created resolves to its
// (resolved) directory plus the new name.
#pragma once

#include <string>

// The resolved name; false when the name does not fit a 260-byte buffer.
bool ResolveName(const char* name, std::string& resolved);

// The entry of the open directory directoryFd named component as given,
// else the first (in byte order) that matches it without regard to case;
// empty when none does.  For names too long for ResolveName, opened
// relative to their directory.
std::string ResolveNameAt(int directoryFd, const std::string& component);
