// The cause line: how a child program tells the vxfix that started it why it
// failed, in plain words.  The parent names a file in VXKIT_CAUSE_FILE once,
// at start-up, and creates it new and empty before each child; the child
// writes one line into that file (never creating or following a link); the
// parent reads the line and removes the file.  The environment is changed
// only at start-up: setenv while another thread reads the environment
// (the window system does) is a crash.
#pragma once

#include <string>

#define CAUSE_FILE_VARIABLE "VXKIT_CAUSE_FILE"

// Parent, at start-up while it has one thread: makes a private directory in
// the temporary directory and names a file in it in VXKIT_CAUSE_FILE for
// every child started afterwards.  False when none could be made (the
// variable is unset then: a child's cause is simply not learned).
bool PrepareCauseFiles();
// Parent, before each child: creates the named file new and empty and
// stores its name in *path; false without PrepareCauseFiles.
bool CreateCauseFile(std::string* path);
// Parent: the first line in the file, without its line end, with control
// characters turned into blanks and cut to 512 bytes; empty when the child
// wrote none.
std::string ReadCauseFile(const std::string& path);
// Parent: removes the file.
void RemoveCauseFile(const std::string& path);
// Parent, at its end: removes the private directory; the variable stays.
void EndCauseFiles();

// Child: writes text as the one cause line when VXKIT_CAUSE_FILE names an
// existing regular file; a later call replaces an earlier line.  Does
// nothing without the variable.  Control characters are written as blanks.
void WriteCauseLine(const std::string& text);
