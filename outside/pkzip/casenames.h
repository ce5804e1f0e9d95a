// Names on disk matched as OS/2 matches them, without regard to case: an
// archive's "VXLIB/b.txt" goes into an existing "vxlib/" and replaces an
// existing "VXLIB/B.TXT", instead of making a second tree or file beside it.
// Where several spellings exist, the exact one wins, else the first in byte
// order.
#pragma once

#include <map>
#include <string>
#include <vector>

// The names of the directories below one base that have been looked at,
// each directory read once.
struct CaseNames {
  std::string base;
  // relative directory ("" is base) -> folded name -> spellings, in byte order
  std::map<std::string, std::map<std::string, std::vector<std::string>>> dirs;
};

// The relative path as it exists below names.base: each component that
// exists in another case takes that spelling; from the first component that
// does not exist at all on, the rest is kept as given.  exists, when given,
// says whether the whole path exists (as far as the listings know).
std::string ResolveCase(CaseNames& names, const std::string& relative, bool* exists = nullptr);

// Records that dir (a resolved relative directory) now holds name.
void RememberName(CaseNames& names, const std::string& dir, const std::string& name);

// Every existing path below "." that equals relative without regard to case,
// in byte order (for "vxlib/nls": "VXLIB/NLS", "vxlib/nls", "vxlib/Nls", ...).
std::vector<std::string> AllSpellings(const std::string& relative);
