// Durable file writing for vxsetup: each change it makes to the product or
// the backup store is on disk before the next one begins, so that a run cut
// off at any point leaves a state that its backup describes.
#pragma once

#include <string>

// Syncs a directory, so that the names created or removed in it last.
void SyncDirectory(const std::string& path);

// Copies the regular file from to to with its permission bits, and with
// keepTime its modification time too.  The copy is synced before this
// returns true; a failed copy leaves nothing under to.  error: errno.
bool CopyFile(const std::string& from, const std::string& to, bool keepTime, int& error);

// Makes every directory of relative's parent below base.
bool MakeParents(const std::string& base, const std::string& relative, int& error);

// Puts a synced copy of from at product/relative in one rename, so that the
// product file is at every moment whole, old or new.  The copy goes through
// a short temporary beside the target (platform/kit/atomicfile.h).
bool InstallFile(const std::string& from, const std::string& product, const std::string& relative,
                 int& error);
// Removes what a run killed midway left of such temporaries in directory.
void RemoveTemporaries(const std::string& directory);
