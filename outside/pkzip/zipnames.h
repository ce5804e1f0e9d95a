// Names as the zip tools see them.  SafeEntryPath decides which stored entry
// names may be written below a target directory (none that is absolute or
// climbs with ".."); FoldName compares names the way OS/2 does, without
// regard to case (patterns are platform/kit/wildcard.h's).
#pragma once

#include <string>

// Turns the stored name of an entry into a relative path below the target
// directory: "\" counts as a separator like "/", empty and "." components are
// dropped.  Returns false when the name is absolute or has a ".." component,
// so that nothing it names can lie outside the target; path is then empty.
// A name that is only separators and "." gives true and an empty path.
bool SafeEntryPath(const std::string& name, std::string& path);

// The last component of a relative path ("a/b/c" gives "c").
std::string LastComponent(const std::string& path);

// The name with ASCII letters in lower case: two names are the same name
// when their folded forms are equal.
std::string FoldName(const std::string& name);
