/*
 * Splits versions at their dots and compares the parts as text, so "4.10" does not pass for a
 * version of line "4.1". The update filter checks product fit, then level, then version line, and
 * the first check to fail decides the reason.
 */
#include "autoupdate/versionline.h"

#include <vector>

#include "platform/kit/packagefit.h"

// Gives at least one part: "" yields a single empty one, and "4." yields "4" and an empty one.
static std::vector<std::string> VersionParts(const std::string& version) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= version.size()) {
    size_t dot = version.find('.', at);
    if (dot == std::string::npos) dot = version.size();
    parts.push_back(version.substr(at, dot - at));
    at = dot + 1;
  }
  return parts;
}

std::string DefaultVersionLine(const std::string& version) {
  std::vector<std::string> parts = VersionParts(version);
  return parts.size() < 2 ? version : parts[0] + "." + parts[1];
}

bool InVersionLine(const std::string& version, const std::string& line) {
  // Two empty texts would otherwise match, as both split into one empty part.
  if (line.empty() || version.empty()) return false;
  std::vector<std::string> have = VersionParts(version);
  std::vector<std::string> want = VersionParts(line);
  // Also keeps have[i] below within bounds.
  if (have.size() < want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (have[i] != want[i]) return false;
  return true;
}

bool IsUpdateFor(const BundleHeader& package, const BundleHeader& product, const std::string& line,
                 std::string& reason) {
  if (PackageFits(package, product, false, reason) != PACKAGE_FITS) return false;
  // An equal level is refused too, so an update already installed is not taken again.
  if (CompareBundleLevels(package, product) <= 0) {
    reason = "its level " + BundleLevel(package) + " is not above this product's level " +
             BundleLevel(product);
    return false;
  }
  if (!InVersionLine(package.version, line)) {
    reason = "its version " + package.version + " is not within the version line " + line;
    return false;
  }
  return true;
}
