// The header line of a package's or a product's BUNDLE.LST, read by one
// rule for every program: the first line, at most 79 characters, begins
// with "*"; its tokens, from the third character on and separated by blanks
// and line ends, are component id, version, language and fix id.
#pragma once

#include <string>

// At most this many characters of the header line are read.
constexpr size_t BUNDLE_HEADER_LENGTH = 79;

// The tokens of the header line; a token the line lacks is empty.
struct BundleHeader {
  std::string componentId;
  std::string version;
  std::string language;  // "*" fits every language
  std::string fixId;
  std::string line;  // the header line as read, without its line end
};

// Results of ReadBundleHeader.
#define BUNDLE_HEADER_OK 0
#define BUNDLE_HEADER_MISSING 1  // no BUNDLE.LST (in any case), or it cannot be read
#define BUNDLE_HEADER_BAD 2      // its first line does not begin with "*"

// The tokens of line; false when it does not begin with "*".  Only the first
// 79 characters count; the second character is never looked at.
bool ParseBundleHeader(const char* line, BundleHeader* header);
// The header of directory/BUNDLE.LST, found as the file calls find names.
// A name that does not fit 260 bytes counts as missing, never as a cut one.
// With BUNDLE_HEADER_MISSING errno is ENOENT when there is no such file, else
// why it could not be opened (EINVAL for what is no regular file).
int ReadBundleHeader(const std::string& directory, BundleHeader* header);
