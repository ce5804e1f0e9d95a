// Sizes that a directory's LIST gave, so that the download of a file the
// listing already described sends no SIZE of its own.  Only a line of the
// Unix "ls -l" form that names a regular file gives a size; any other line
// and any name it does not give exactly leave the size unknown, and SIZE
// is asked as before.  A size is taken once and bounds one download as the
// reply to SIZE would.
#pragma once

#include <string>
#include <vector>

// Reads one LIST line, its line end removed, of the form
//   -rw-r--r--    1 owner    group        4096 Dec 25 19:43 NAME
// (the time may be a year; one blank before the name, which is the rest
// of the line).  True with name and size for a regular file; false for
// any other type and for any line not of exactly that form.
bool ParseListLine(const std::string& line, std::string& name, long long& size);

// Remembers, for login and the server directory, the size that the LIST
// text gives each of names, in place of what an earlier listing of the
// directory left.  A name given by more than one line has none.
void RememberListedSizes(const std::string& login, const std::string& directory,
                         const std::string& text, const std::vector<std::string>& names);
// The size remembered for the server path (the directory and a name, as
// ResolveServerPath joins them), which is then forgotten; false for none.
bool TakeListedSize(const std::string& login, const std::string& path, long long& size);
// Forgets every remembered size (a log-off).
void ForgetListedSizes();
