// The updates an unattended run may take for a product: those that fit it
// (component and language), stand at a level above its own, and lie
// within the version line the run keeps to (AutoUpdateVersion).
#pragma once

#include <string>

#include "platform/kit/bundleheader.h"

// The version line of a product at version: its first two parts ("4.0"
// for 4.0.1, "4" for 4).
std::string DefaultVersionLine(const std::string& version);
// Whether version lies within line: its parts begin with the line's parts
// ("4.0.2" lies within "4.0" and "4", not within "4.1" or "4.0.1").
bool InVersionLine(const std::string& version, const std::string& line);
// Whether package is one the run may take for product: it fits, it stands
// above the product's level and within line; false with the reason.
bool IsUpdateFor(const BundleHeader& package, const BundleHeader& product, const std::string& line,
                 std::string& reason);
