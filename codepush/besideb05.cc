#include "codepush/besideb05.h"

#include "codepush/leftovers.h"
#include "outside/pkzip/zipentries.h"
#include "outside/pkzip/zipnames.h"
#include "platform/kit/atomicfile.h"

bool ReadDirectNames(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> stored;
  std::string error;
  names.clear();
  if (!ReadZipEntryNames(path, stored, error)) return false;
  for (const std::string& name : stored) {
    // The unpack without stored directories keeps the last component; "\"
    // separates like "/", and a trailing separator marks a directory.
    size_t end = name.find_last_not_of("/\\");
    if (end == std::string::npos) continue;
    size_t slash = name.find_last_of("/\\", end);
    size_t begin = slash == std::string::npos ? 0 : slash + 1;
    // Names that fold alike are one file to the Code Server's file system
    // and to the zip tools.
    names.push_back(FoldName(name.substr(begin, end + 1 - begin)));
  }
  return true;
}

bool MayRunBeside(const std::vector<std::string>& names, const std::vector<std::string>& zips) {
  for (const std::string& name : names) {
    // The tools write a new version of a zip or file beside it under a
    // temporary name and rename it into place: a file of such a name
    // could be renamed onto another run's temporary.  The unpack matches
    // names without regard to case, so the folded name is the one judged.
    std::string folded = FoldName(name);
    if (IsZipTemporary(folded.c_str()) || IsAtomicFileTemporary(folded.c_str())) return false;
    for (const std::string& zip : zips)
      if (FoldName(zip) == folded) return false;
  }
  return true;
}
