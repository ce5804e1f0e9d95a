// The stdio opener the programs use in place of bare fopen: names resolve
// as the file calls resolve them, and no child inherits the open file.
#pragma once

#include <cstdio>

// fopen with case-insensitive name resolution; null when the name does not
// fit 260 bytes or cannot be opened.
FILE* OpenStdioFile(const char* name, const char* mode);
