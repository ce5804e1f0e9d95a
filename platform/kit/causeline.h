// The cause line: how a child program tells the vxfix that started it why it
// failed, in plain words.  The parent creates a new empty file and names it
// in VXKIT_CAUSE_FILE; the child writes one line into that file (never
// creating or following a link); the parent reads the line and removes it.
#pragma once

#include <string>

#define CAUSE_FILE_VARIABLE "VXKIT_CAUSE_FILE"

// Parent: creates a new empty file in the temporary directory, sets
// VXKIT_CAUSE_FILE to its name for the children started afterwards, and
// stores the name in *path.  False when none could be made (the variable is
// then unset: a child's cause is simply not learned).
bool CreateCauseFile(std::string* path);
// Parent: the first line in the file, without its line end, with control
// characters turned into blanks and cut to 512 bytes; empty when the child
// wrote none.
std::string ReadCauseFile(const std::string& path);
// Parent: removes the file and unsets VXKIT_CAUSE_FILE.
void RemoveCauseFile(const std::string& path);

// Child: writes text as the one cause line when VXKIT_CAUSE_FILE names an
// existing regular file; a later call replaces an earlier line.  Does
// nothing without the variable.  Control characters are written as blanks.
void WriteCauseLine(const std::string& text);
