// Durable file writing for vxsetup: each change it makes to the product or
// the backup store is on disk before the next one begins, so that a run cut
// off at any point leaves a state that its backup describes.  Every place is
// an open directory and a path below it, reached without following links
// (beneath.h): a link on the way fails with ELOOP.
#pragma once

#include <sys/stat.h>

#include <string>

// Syncs an open directory, so that the names created or removed in it last.
void SyncDirectory(int dir);

// The next region at or after from of the open file fd (size bytes long)
// that may hold data, [start, end); false when only holes are left.  Where
// the file system cannot tell holes, the rest of the file is one region.
bool NextDataRegion(int fd, off_t from, off_t size, off_t& start, off_t& end);

// Copies the regular file at fromRelative below from to toRelative below to
// (making its parents), with its permission bits, and with keepTime its
// modification time too; holes stay holes.  The copy is synced before this returns true; a
// failed copy leaves nothing at the target.  error: errno.
bool CopyFileBeneath(int from, const std::string& fromRelative, int to,
                     const std::string& toRelative, bool keepTime, int& error);

// Makes every directory of relative's parent below base.
bool MakeParents(int base, const std::string& relative, int& error);

// Puts a synced copy of the open regular file in (whose status is st) at
// relative below product in one rename, so that the product file is at
// every moment whole, old or new.  The copy goes through a short temporary
// beside the target (platform/kit/atomicfile.h); relative's directory must
// exist.
bool InstallFile(int in, const struct stat& st, int product, const std::string& relative,
                 int& error);

// Removes what a run killed midway left of such temporaries in dir.
void RemoveTemporaries(int dir);
