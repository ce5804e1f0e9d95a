// Whether an update package fits the product it is applied to, by the
// header lines of the two BUNDLE.LST files: the same component, a fitting
// language and, unless going back is asked for, a level no older than the
// product's.  Every refusal names both sides.
#pragma once

#include <string>

#include "platform/kit/bundleheader.h"

// Results of PackageFits, in the order the checks are made.
#define PACKAGE_FITS 0
#define PACKAGE_OTHER_COMPONENT 1  // another component id, or the package names none
#define PACKAGE_OTHER_LANGUAGE 2   // another language, or the package names none
#define PACKAGE_OLDER_LEVEL 3      // a level older than the product's

// The level of a header as the kit writes it: "4.0.1 IP21001".
std::string BundleLevel(const BundleHeader& header);
// -1, 0 or 1 as level a is older than, the same as, or newer than level b:
// the versions part by part as numbers (a missing part is 0), then fix ids
// of the same letters by their numbers.  Fix ids that cannot be ordered
// (other letters) count as the same level: only what is known to be older
// is older.
int CompareBundleLevels(const BundleHeader& a, const BundleHeader& b);
// PACKAGE_FITS, or the first check that fails with its cause in words
// ("the update is for component 5765XY, this product is 5765AB").  A
// package "*" language fits every product; a token the product's header
// lacks is not checked, one the package lacks never fits.
int PackageFits(const BundleHeader& package, const BundleHeader& product, bool allowOlder,
                std::string& cause);
