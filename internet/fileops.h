// Local file operations of the repository access: the transfer type of a
// file, every level of a directory path, and emptying (and removing) a
// working directory.  They keep no state and may run on any thread.
#pragma once

// True when the file at path is fetched as ASCII: its extension (the text
// after the last ".") is, letter case ignored, one of icf, txt, pkg, dsc,
// all, ins, lst.
bool IsTextFile(const char* path);

// Creates every missing level of path, shortest first, beginning with the
// path's leading separators when it has any; levels that cannot be created
// (existing ones included) are passed over.
void CreatePath(const char* path);

// Deletes the plain files of directory (neither directories nor hidden nor
// system files; read-only or busy ones stay), then, when asked, removes the
// directory under its name unchanged, which fails quietly unless it is
// empty.  Every path is built on the name exactly as given.  An empty
// name, or one of blanks only, names no directory: nothing is done, so no
// file of the current directory is ever deleted.
void ClearDirectory(const char* directory, bool removeDirectory);
