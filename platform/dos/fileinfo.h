// Shared by the file and find families: OS/2 attributes and dates of a
// Linux directory entry.
#pragma once

#include <sys/stat.h>

#include "platform/dos/file.h"

// FILE_DIRECTORY for directories, FILE_HIDDEN for names beginning with "."
// (but "." and ".."), FILE_READONLY without any write permission bit.
ULONG AttributesOf(const char* name, const struct stat& st);
void DateTimeOf(time_t when, FDATE* date, FTIME* time);
