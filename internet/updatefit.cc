/*
 * Compares an update's bundle header with the product's, reading the product first because without
 * its header every update passes.
 */
#include "internet/updatefit.h"

#include "platform/kit/bundleheader.h"
#include "platform/kit/packagefit.h"
#include "platform/kit/settings.h"

bool FetchedUpdateFits(const std::string& directory, bool forCodeServer, bool allowOlder,
                       std::string& cause) {
  // Early true returns must not leave a caller's old text in cause.
  cause.clear();
  if (forCodeServer) return true;
  std::string productDirectory = KitSetting("ProductDirectory", "");
  BundleHeader product, update;
  if (productDirectory.empty() || ReadBundleHeader(productDirectory, &product) != BUNDLE_HEADER_OK)
    return true;
  // Any read failure refuses here, whereas the same failure for the product passed above.
  if (ReadBundleHeader(directory, &update) != BUNDLE_HEADER_OK) {
    cause = "the update has no BUNDLE.LST header line, this product is component " +
            product.componentId + " at level " + BundleLevel(product);
    return false;
  }
  return PackageFits(update, product, allowOlder, cause) == PACKAGE_FITS;
}
