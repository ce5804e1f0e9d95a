/*
 * Reads the BUNDLE.LST headers of both sides and lets PackageFits compare them, turning a misfit
 * into a failed outcome.
 */
#include "outside/vxsetup/packagematch.h"

#include "platform/kit/bundleheader.h"
#include "platform/kit/packagefit.h"

bool PackageMatchesProduct(const std::string& source, const std::string& productPath,
                           SetupOutcome& outcome) {
  BundleHeader package, product;
  if (ReadBundleHeader(source, &package) != BUNDLE_HEADER_OK ||
      ReadBundleHeader(productPath, &product) != BUNDLE_HEADER_OK)
    return true;
  std::string cause;
  // Any answer but PACKAGE_FITS refuses the package, and the cause filled in here ends the
  // message.
  if (PackageFits(package, product, true, cause) == PACKAGE_FITS) return true;
  Fail(outcome, VXSETUP_OTHER_PRODUCT,
       "the package " + source + " was not applied to " + productPath + ": " + cause);
  return false;
}
