/*
 * Decides whether an update may go onto a product by comparing tokens of their two headers.
 * PackageFits checks component, language and level in that order and stops at the first refusal,
 * putting the cause into words. The level check rests on CompareBundleLevels, which lets the
 * version decide and looks at the fix ids only between equal versions. Version parts and fix
 * numbers are compared as numbers, so that 10 comes after 9.
 */
#include "platform/kit/packagefit.h"

#include <cctype>
#include <cstddef>

// The decimal value of text's digits from at, held below a bound so that no
// digit string overflows; at ends past them.
static long long Number(const std::string& text, size_t& at) {
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    if (value < 1000000000000LL) value = value * 10 + (text[at] - '0');
  return value;
}

static int Compare(long long a, long long b) { return a < b ? -1 : a > b ? 1 : 0; }

// Up to three parts separated by "."; each counts by its leading digits.
static int CompareVersions(const std::string& a, const std::string& b) {
  size_t atA = 0, atB = 0;
  for (int part = 0; part < 3; ++part) {
    long long partA = Number(a, atA), partB = Number(b, atB);
    if (int order = Compare(partA, partB)) return order;
    // Whatever follows a part's digits is skipped up to the next dot. A version that runs out
    // stays at its end, where Number gives 0, so 4.0 equals 4.0.0.
    atA = a.find('.', atA);
    atB = b.find('.', atB);
    atA = atA == std::string::npos ? a.size() : atA + 1;
    atB = atB == std::string::npos ? b.size() : atB + 1;
  }
  return 0;
}

// The letters before the first digit, in upper case.
static std::string Letters(const std::string& fixId, size_t& at) {
  std::string letters;
  for (at = 0; at < fixId.size() && !std::isdigit(static_cast<unsigned char>(fixId[at])); ++at)
    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(fixId[at])));
  return letters;
}

static int CompareFixIds(const std::string& a, const std::string& b) {
  size_t atA = 0, atB = 0;
  std::string lettersA = Letters(a, atA), lettersB = Letters(b, atB);
  // 0 here means not ordered as well as equal: XY21001 against IP21009, or an id without digits,
  // does not make a package older.
  if (lettersA != lettersB || atA == a.size() || atB == b.size()) return 0;
  return Compare(Number(a, atA), Number(b, atB));
}

std::string BundleLevel(const BundleHeader& header) {
  std::string level = header.version.empty() ? "(no version)" : header.version;
  if (!header.fixId.empty()) level += " " + header.fixId;
  return level;
}

int CompareBundleLevels(const BundleHeader& a, const BundleHeader& b) {
  if (int order = CompareVersions(a.version, b.version)) return order;
  return CompareFixIds(a.fixId, b.fixId);
}

static std::string Named(const std::string& token) { return token.empty() ? "none" : token; }

int PackageFits(const BundleHeader& package, const BundleHeader& product, bool allowOlder,
                std::string& cause) {
  cause.clear();
  if (package.componentId.empty() ||
      (!product.componentId.empty() && package.componentId != product.componentId)) {
    cause = "the update is for component " + Named(package.componentId) +
            ", this product is component " + product.componentId;
    return PACKAGE_OTHER_COMPONENT;
  }
  if (package.language.empty() ||
      (package.language != "*" && !product.language.empty() && product.language != "*" &&
       package.language != product.language)) {
    cause = "the update is for language " + Named(package.language) +
            ", this product's language is " + Named(product.language);
    return PACKAGE_OTHER_LANGUAGE;
  }
  // A product without a version skips this check; a package without one counts as 0.0.0 and so is
  // older than a product at 4.0.1.
  if (!allowOlder && !product.version.empty() && CompareBundleLevels(package, product) < 0) {
    cause = "the update's level " + BundleLevel(package) + " is older than this product's level " +
            BundleLevel(product);
    return PACKAGE_OLDER_LEVEL;
  }
  return PACKAGE_FITS;
}
