// Which update of the repository an unattended run takes: the newest one
// that fits the product (its component and language), stands at a level
// above the product's, and lies within the version line the run keeps to.
// The repository's lists and each update's BUNDLE.LST header choose it; the
// fetch that follows verifies what was chosen.
#pragma once

#include <string>

#include "autoupdate/versionline.h"
#include "internet/trustedrepository.h"
#include "platform/kit/bundleheader.h"

// One update of the repository with the header its BUNDLE.LST gives.
struct UpdateChoice {
  std::string Version;  // the version directory, "v4"
  std::string Update;   // the update directory, "vx401"
  BundleHeader Header;
};

// Walks VERSIONS.TXT, each version's README.TXT and each listed update's
// BUNDLE.LST on UpdateRepositoryHost and sets *best to the newest update
// IsUpdateFor takes (the first listed among equal levels); *found says
// whether there is one.  An update whose header cannot be fetched or read
// is passed over with a line on standard error.  0, or the FTP error code
// (-1: no FTP service) of a list that could not be fetched; with a trust
// root, LIST_NOT_TRUSTED (workers.h) for a version list that failed, or for
// any list or header that met the trust state held by another run
// (TRUSTED_LOCKED), with the result and cause in *cause.
long FindNewestUpdate(const BundleHeader& product, const std::string& line, UpdateChoice* best,
                      bool* found, bool verbose, TrustedCause* cause = nullptr);
