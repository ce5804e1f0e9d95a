// The stdio opener the programs use in place of bare fopen: names resolve
// as the file calls resolve them, and no child inherits the open file.
#pragma once

#include <cstdio>

// fopen with case-insensitive name resolution; null when the name does not
// fit 260 bytes or cannot be opened.  The open never blocks (a FIFO without
// a writer or reader fails or returns at once), and a file opened for
// reading only ("r", "rb", "rt") must be a regular file: anything else is
// refused with errno EINVAL.
FILE* OpenStdioFile(const char* name, const char* mode);

// Creates name new for writing, as text: never through a link, and never
// when a file of that name exists in any case (a reader that matches names
// without regard to case would read that one).  Null on failure with errno
// set (EEXIST when a file of the name exists).
FILE* CreateNewStdioFile(const char* name);

// Removes name, found as the file calls find names, when it is a regular
// file; a link (even to a regular file), FIFO, directory or device is left
// alone.  0, or the errno (EINVAL for what is no regular file).
int RemoveRegularFile(const char* name);

// Flushes and closes file; 0 when everything written reached the file,
// else the errno of the first failure (a full disk is ENOSPC, never what
// a later call left in errno).  The file is closed in either case.
int CloseStdioFile(FILE* file);
