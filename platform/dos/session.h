// Sessions.  DosStartSession runs a program as a child process: a name
// ending in ".exe" (any case) names the executable without the suffix, in
// lower case; it is found in the kit's lib/vxkit/bin, else in the directory
// of the running executable, else along PATH, never in the current
// directory.  PgmInputs is split into arguments the way OS/2 splits a
// command line (blanks separate, double quotes group).  The child inherits environment and current
// directory. When TermQ names a queue, a waiter writes the termination element (two USHORTs:
// session id, result) to it when the child ends; the child's 8-bit status is read as a signed byte
// and widened to 16 bits, and a child ended by a signal N reports 0xFF80 | N, never a success code.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/os2def.h"

#define SSF_RELATED_INDEPENDENT 0
#define SSF_RELATED_CHILD 1
#define SSF_FGBG_FORE 0
#define SSF_FGBG_BACK 1
#define SSF_TRACEOPT_NONE 0
#define SSF_INHERTOPT_SHELL 0
#define SSF_INHERTOPT_PARENT 1
#define SSF_TYPE_DEFAULT 0
#define SSF_TYPE_FULLSCREEN 1
#define SSF_TYPE_WINDOWABLEVIO 2
#define SSF_TYPE_PM 3

struct STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PCSZ PgmTitle;
  PCSZ PgmName;
  PCSZ PgmInputs;
  PCSZ TermQ;
  PCSZ Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  PCSZ IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  PSZ ObjectBuffer;
  ULONG ObjectBuffLen;
};
typedef STARTDATA* PSTARTDATA;

// NO_ERROR when started; ERROR_FILE_NOT_FOUND when the program is not found;
// ERROR_QUE_NAME_NOT_EXIST when TermQ names no queue of this process;
// ERROR_INVALID_PARAMETER when Length is none of the OS/2 lengths (24, 30,
// 32, 50, 60; fields past it count as zero); another OS/2 code for other
// failures.  A non-null Environment ("NAME=value\0...\0\0") replaces the
// inherited environment.
APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid);

// PgmInputs as the child's arguments: blanks and tabs separate them; a
// double quote starts or ends a quoted part, in which blanks are kept, and is
// itself removed ("" gives an empty argument).  Nothing else is special.
std::vector<std::string> SplitProgramInputs(const char* inputs);
// The termination result for a waitpid status: an exit status read as a
// signed byte and widened (250 gives 0xFFFA), 0xFF80 | N for signal N.
USHORT SessionResultFor(int waitStatus);
