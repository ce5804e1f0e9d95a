// The exit statuses of vxfetch, which the record of a refused fetch
// carries also when the Internet updates dialog's Get was refused.
#pragma once

#define FETCH_OK 0
#define FETCH_FAILED 1        // the repository could not be reached or read
#define FETCH_USAGE 2         // the command line was refused
#define FETCH_NOT_VERIFIED 3  // the update arrived but did not verify: nothing is kept
#define FETCH_BAD_TARGET 4    // the target directory is not empty or cannot be made
#define FETCH_NOT_FITTING 5   // the update does not fit this product: nothing is kept
#define FETCH_LOCKED 6        // a lock is held (past --wait) or cannot be had: nothing is kept
#define FETCH_LOCAL_WRITE 7   // a local write failed (disk full, permission)
