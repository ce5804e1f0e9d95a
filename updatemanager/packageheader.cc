#include "updatemanager/packageheader.h"

#include "platform/kit/bundleheader.h"

bool ReadPresentPackageHeader(const std::string& directory, PackageHeader* header) {
  *header = PackageHeader();
  BundleHeader tokens;
  int read = ReadBundleHeader(directory, &tokens);
  if (read != BUNDLE_HEADER_OK) return read != BUNDLE_HEADER_MISSING;
  if (!tokens.version.empty()) header->Version = tokens.version;
  if (!tokens.language.empty()) header->Language = tokens.language;
  if (!tokens.fixId.empty()) header->FixId = tokens.fixId;
  return true;
}

PackageHeader ReadPackageHeader(const std::optional<std::string>& source) {
  PackageHeader header;
  // The result can be ignored: on false, header keeps its defaults.
  if (source) ReadPresentPackageHeader(*source, &header);
  return header;
}
