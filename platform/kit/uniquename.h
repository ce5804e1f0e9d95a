// New entries under names nobody else can take: a unique directory or file
// in the current directory, and a temporary file in the temporary directory.
// Each entry is created before its name is handed out.
#pragma once

#include <cstdio>
#include <string>

// A unique name for a new directory or file in the current directory that
// nobody else can take: the entry is created (a directory when directory is
// true, else an empty file) before the name is returned.  Empty on failure.
std::string CreateUniqueName(const char* prefix, bool directory);

// A temporary file created with mkstemp in the temporary directory; the open
// descriptor's FILE* and its name.  Null on failure.
FILE* CreateTempFile(std::string& name);

// From now on CreateTempFile creates its files in directory instead of
// TMPDIR or /tmp (empty: back to those), so that a run can keep its
// temporaries in a directory of its own that goes with it.
void SetTempDirectory(const std::string& directory);
