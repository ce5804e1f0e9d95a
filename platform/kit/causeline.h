// The cause line: how a child program tells the vxfix that started it why it
// failed, in plain words.  The parent makes one anonymous file at start-up
// and names it in VXKIT_CAUSE_FD (descriptor and file identity); the child
// inherits the descriptor and writes one line into it; the parent reads the
// line once the child has ended.  Nothing is created in a directory, so a
// run leaves nothing behind however it ends.  A caller of its own (a test,
// the collection) may instead name a file it made in VXKIT_CAUSE_FILE.  The
// environment is changed only at start-up: setenv while another thread
// reads the environment (the window system does) is a crash.
#pragma once

#include <string>

#define CAUSE_FD_VARIABLE "VXKIT_CAUSE_FD"
#define CAUSE_FILE_VARIABLE "VXKIT_CAUSE_FILE"

// Parent, at start-up while it has one thread: makes the anonymous file,
// names it in VXKIT_CAUSE_FD and removes VXKIT_CAUSE_FILE, so that a child
// writes to this process and never to a file named for an outer caller.
// False when none could be made (a child's cause is simply not learned).
bool PrepareCauseFiles();
// Parent, before each child: empties the file and lets the children started
// from now on inherit it; false without PrepareCauseFiles.
bool OfferCauseFile();
// Parent, once the child has started (or failed to): children started later
// no longer inherit the file.
void WithdrawCauseFile();
// Parent, after the child's end: the first line in the file, without its
// line end, with control characters turned into blanks and cut to 512
// bytes; empty when the child wrote none.
std::string ReadCauseFile();
// Parent, at its end: closes the file.
void EndCauseFiles();

// Child: writes text as the one cause line, into the descriptor that
// VXKIT_CAUSE_FD names when it is still that very file, else into the file
// that VXKIT_CAUSE_FILE names when that is an existing regular file (never
// creating or following a link); a later call replaces an earlier line.
// Does nothing without either.  Control characters are written as blanks.
void WriteCauseLine(const std::string& text);
