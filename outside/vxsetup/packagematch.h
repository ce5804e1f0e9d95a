// An apply is refused, before anything changes, when the package's
// BUNDLE.LST names another component or language than the product's own
// BUNDLE.LST: a setup program installs only its own product.  Going back to
// an older level is the caller's choice and is not refused here.
#pragma once

#include <string>

#include "outside/vxsetup/outcome.h"

// False, with outcome failed as VXSETUP_OTHER_PRODUCT naming both sides,
// when the package at source does not fit the product at productPath.  A
// package or product without a readable header line is not checked here.
bool PackageMatchesProduct(const std::string& source, const std::string& productPath,
                           SetupOutcome& outcome);
