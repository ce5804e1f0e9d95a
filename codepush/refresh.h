// The zip refresh: brings a Code Server's zip files up to date from the zip
// files of a package with pkunzip2 and pkzip2.  B05.ZIP is unpacked into the
// Code Server directory; every other zip is unpacked into an extraction
// directory of its own run and its vxlib/ and os2/ trees are moved into the
// Code Server zip of the same name.  Zips that touch different Code Server
// zips are refreshed at the same time, each unpacked in a directory of its
// own, so nothing of one zip reaches another; B05.ZIP runs beside them
// when its entry table shows that none of its files is one of theirs.  The
// log names the zips in the package's order.  A tool that fails fails the
// run; the other zips are still processed.
#pragma once

#include <string>

#include "platform/dos/os2def.h"

// The tools as the commands name them: the bare names until HaveZipTools
// has found them, then the full names it found, so that the tool that was
// found is the tool that runs.
extern std::string PkzipProgram;
extern std::string PkunzipProgram;

// The extraction directory: EXTRACTION_PREFIX + a unique part, in the
// current directory.  It holds the owner file, locked by its run for as
// long as the run lasts, and the directory the zips are unpacked into.
#define EXTRACTION_PREFIX "codepush-"
#define EXTRACTION_OWNER ".owner"
#define EXTRACTION_UNPACKED "unpacked"

// True when both pkzip2 and pkunzip2 are found in the kit's lib/vxkit/bin,
// else in the current directory or along PATH; else false after message 14
// for the first one missing.
bool HaveZipTools();

// CODEPUSH_OK when every zip of fixPath was processed;
// CODEPUSH_INVALID_PACKAGE (message 13) when fixPath holds no zip file;
// CODEPUSH_ZIP_TOOL_FAILED (message 17 for each zip a tool failed on);
// CODEPUSH_SYSTEM_CALL_FAILED (message 15) when a system call failed, which
// ends the refresh.  Writes
// message 16 per zip.  The current directory is the same on return, and the
// extraction directory and everything below it are gone.
LONG RefreshZips(const char* fixPath, const char* codeServerPath);

// The names of one directory's subdirectories, in the order appended; each
// node owns its name.
struct NameNode {
  std::string name;
  NameNode* next;
};
struct NameList {
  NameNode* head;
  NameNode* tail;
};
void AppendName(NameList* list, const char* name);
void DropFirstName(NameList* list);

// Deletes everything below directory, hidden entries included, depth first;
// not directory itself.  Failures are ignored.
void RemoveTree(const char* directory);
