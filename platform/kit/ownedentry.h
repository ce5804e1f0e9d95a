// Directories named after the process that made them, so that what a
// killed process left behind can be told from what a running one still
// uses: the name is a prefix, the process id in decimal, "-" and six
// characters that make it unique.
#pragma once

#include <string>

// Creates a new directory (mode 0700, exclusive) in where, a directory
// path that is empty for the current directory; "/" is put between where
// and the name when where does not end in one.  The full name, or empty
// when it cannot be created.
std::string CreateOwnedDirectory(const std::string& where, const char* prefix);

// True when name (without a directory part) is of the form that
// CreateOwnedDirectory gives with prefix and names a process that is gone:
// not this one, and no process with that id exists.
bool IsLeftOverOwnedEntry(const char* name, const char* prefix);
