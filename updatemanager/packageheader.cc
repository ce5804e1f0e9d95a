#include "updatemanager/packageheader.h"

#include "platform/kit/bundleheader.h"

PackageHeader ReadPackageHeader(const std::optional<std::string>& source) {
  PackageHeader header;
  BundleHeader tokens;
  if (!source || ReadBundleHeader(*source, &tokens) != BUNDLE_HEADER_OK) return header;
  if (!tokens.version.empty()) header.Version = tokens.version;
  if (!tokens.language.empty()) header.Language = tokens.language;
  if (!tokens.fixId.empty()) header.FixId = tokens.fixId;
  return header;
}
