// A file looked for by name in a directory or along a list of directories,
// as the kit finds the files it is given by name: the name resolved without
// regard to case, an entry that is not a directory, the first list entry
// that holds one winning.
#pragma once

#include <string>

// directory + "/" + name when that is an existing entry other than a
// directory (its case resolved); empty otherwise.
std::string FindFileIn(const std::string& directory, const char* name);

// The first FindFileIn of the directories of list, separated by ";" or ":";
// an empty entry is no directory (never the current one).  Empty when none
// holds the name.
std::string FindFileAlong(const std::string& list, const char* name);
