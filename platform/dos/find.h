// Directory search.  HDIR_SYSTEM is the process's one system search handle:
// a DosFindFirst on it ends the search it held before.  Patterns follow OS/2
// rules without regard to case ("*.*" matches every name, "*.ZIP" matches
// b01.zip).  Hidden entries (names beginning with ".") are returned only
// when FILE_HIDDEN is asked for; "." and ".." are directories, not hidden.
#pragma once

#include "platform/dos/file.h"

#define HDIR_SYSTEM 1
#define HDIR_CREATE 0xFFFFFFFFu

// FIL_STANDARD result record.
struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  CHAR achName[CCHMAXPATHCOMP];
};
typedef FILEFINDBUF3* PFILEFINDBUF3;

// Only FIL_STANDARD is supported.  Entries are returned in byte order of
// their names.  ERROR_NO_MORE_FILES (18) when nothing (more) matches;
// ERROR_PATH_NOT_FOUND (3) when the directory does not exist.
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET DosFindClose(HDIR hDir);
