// Entries below an open directory, reached one component at a time without
// ever following a symbolic link: a link on the way fails with ELOOP, so
// that nothing vxsetup writes, restores or deletes lands outside the
// product directory.  Relative paths use '/', "" is the directory itself.
#pragma once

#include <sys/stat.h>

#include <string>

// The directory at relative below base, opened; -1 with error set (ELOOP: a
// link on the way, ENOTDIR: something else).  With create, missing
// directories are made (mode 0755) and their parents synced.
int OpenDirectoryBeneath(int base, const std::string& relative, bool create, int& error);

// The regular file at relative below base, opened for reading, with its
// status; -1 with error set (EINVAL: not a regular file).
int OpenFileBeneath(int base, const std::string& relative, struct stat& st, int& error);

// The status of relative below base itself (a link is reported as a link);
// false with error set.
bool StatBeneath(int base, const std::string& relative, struct stat& st, int& error);

// Removes name in dir and, for a directory, everything below it; links are
// removed, never followed.
bool RemoveTreeAt(int dir, const std::string& name, int& error);
