// Leftovers of earlier runs that were killed: extraction directories in the
// current directory and zip temporaries in the Code Server.  Only what no
// running codepush owns is removed: an extraction directory while its
// owner file can be locked (the run that made it holds that lock until it
// ends), a temporary only while this run holds the Code Server lock.
#pragma once

// Removes every extraction directory in the current directory whose owner
// is gone, and every zip temporary in codeServerPath: a name of the form
// a temporary of the kit's atomic file (pkzip2 and pkunzip2 write through
// it), and B<digits>.ZIP.XXXXXX (letters and digits, names compared without
// regard to case), as earlier versions of the kit named a new zip.  Call only
// while holding the Code Server lock.  Reports nothing.
void RemoveLeftovers(const char* codeServerPath);

// Whether name is one of the zip temporaries above.
bool IsZipTemporary(const char* name);
