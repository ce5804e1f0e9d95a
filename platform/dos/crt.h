// C runtime services that the programs use in place of bare stdio and
// system(): a stdio opener that resolves names as the file calls do, a safe
// unique temporary name, a quoted shell argument, and command execution
// through /bin/sh.
#pragma once

#include <cstdio>
#include <string>

// fopen with case-insensitive name resolution; null when the name does not
// fit 260 bytes or cannot be opened.
FILE* OpenStdioFile(const char* name, const char* mode);

// A unique name for a new directory or file in the current directory that
// nobody else can take: the entry is created (a directory when directory is
// true, else an empty file) before the name is returned.  Empty on failure.
std::string CreateUniqueName(const char* prefix, bool directory);

// A temporary file created with mkstemp in the temporary directory; the open
// descriptor's FILE* and its name.  Null on failure.
FILE* CreateTempFile(std::string& name);

// The argument quoted so that /bin/sh passes it unchanged as one word.
std::string QuoteForShell(const char* argument);

// Runs a command line through /bin/sh and returns its exit status (as
// system() does, decoded: the status, or 128 + signal).
int RunCommand(const char* commandLine);
