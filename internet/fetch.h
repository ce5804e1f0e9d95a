// Fetching one remote directory of the update repository into one local
// directory: every name that the server lists for "*.*" is fetched, text
// files as ASCII, the others as image.  The FTP service is bound by name for
// the call and released after it.
#pragma once

#include <map>
#include <string>

#include "platform/dos/os2def.h"

// The SHA-256 of each file a fetch wrote, computed as its data arrived, by
// its name in lower case; textRule: CR LF was counted as LF.
struct FetchedHash {
  std::string sha256;
  bool textRule = false;
};
using FetchedHashes = std::map<std::string, FetchedHash>;

// localDirectory ends in the local separator.  0 when every listed file was
// fetched (also when none was listed); -1 when the fetch cannot start (no
// FTP service or entry, no temporary file, an unreadable listing) or the
// calling worker has been stopped; the result of FTPCD or FTPLS when one of
// them fails; otherwise, when a transfer failed, the FTP error code of the
// latest failed transfer (its result when the service gives no code), and
// with FTPLOCALFILE errno is that transfer's local error (ENOSPC: the disk
// is full).  A
// failed file does not stop the others.  Listed names that are absolute,
// hold "/", "\" or ":" or a control character, or are "." or "..", name
// nothing inside the directory and are passed over.  The temporary listing
// is removed on every path.  Up to FtpConnections files (a setting, 8 by
// default) are transferred at once, each helper thread on a connection of
// its own; the result and the files left are those of a fetch of one file
// after another in listing order, which FtpConnections 1 makes.  With
// hashes, the SHA-256 of every file that the service hashed while writing
// it is stored there (a file it did not hash is not named).  Each file is
// put in place whole, but its data are not yet assured durable: the caller
// makes them so with SyncDirectoryFiles (platform/kit/atomicfile.h) before
// anything relies on them, as the staging does, so that the disk takes
// the many files' syncs together.
LONG FetchDirectory(const char* host, const char* user, const char* password, const char* account,
                    const char* localDirectory, const char* remoteDirectory,
                    FetchedHashes* hashes = nullptr);

// True when a listed name names a file inside the listed directory.
bool IsPlainListedName(const char* name);
