// The install planner: what an apply will do, decided before anything in
// the product changes.  It lists the package's regular files and, for each,
// whether it adds or replaces a product file and which directories it needs,
// refusing a package that would put a file where the product has something
// else.
#pragma once

#include <string>
#include <vector>

#include "outside/vxsetup/outcome.h"

struct Planned {
  std::string relative;  // below both the package and the product
  bool replaces = false;
  std::vector<std::string> newDirectories;  // to create first, outermost first
};

// Every regular file below source/relative, relative to source, in byte
// order.  Other kinds of entry, and anything named like the backup store or
// the product's journal, are passed over with a warning.
bool ListPackage(const std::string& source, const std::string& relative,
                 std::vector<std::string>& files, SetupOutcome& outcome);
// Plans every listed file against the open product directory (productPath
// names it in messages); false with outcome failed when one cannot be
// applied.  A symbolic link where the package puts a file or needs a
// directory is refused with VXSETUP_LINK_REFUSED: nothing is followed.
bool PlanApply(int product, const std::string& productPath, const std::vector<std::string>& files,
               std::vector<Planned>& plan, SetupOutcome& outcome);
// True when the package's top level holds BUNDLE.LST in any case.
bool HasBundleList(const std::vector<std::string>& files);
