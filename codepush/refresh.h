// The zip refresh: brings a Code Server's zip files up to date from the zip
// files of a package with pkunzip2 and pkzip2.  B05.ZIP is unpacked into the
// Code Server directory; every other zip is unpacked into an extraction
// directory of its own run and its vxlib/ and os2/ trees are moved into the
// Code Server zip of the same name.
#pragma once

#include <string>

#include "platform/dos/os2def.h"

// The tools as the commands name them: the bare names until HaveZipTools
// has found them, then the full names it found, so that the tool that was
// found is the tool that runs.
extern std::string PkzipProgram;
extern std::string PkunzipProgram;

// True when both pkzip2 and pkunzip2 are found in the kit's lib/vxkit/bin,
// else in the current directory or along PATH; else false after message 14
// for the first one missing.
bool HaveZipTools();

// CODEPUSH_OK when every zip of fixPath was processed;
// CODEPUSH_INVALID_PACKAGE (message 13) when fixPath holds no zip file;
// CODEPUSH_SYSTEM_CALL_FAILED (message 15) when a system call failed.  Writes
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
