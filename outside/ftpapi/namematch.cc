/*
 * Answers an empty pattern itself and leaves others to WildcardMatch.
 */
#include "outside/ftpapi/namematch.h"

#include "platform/kit/wildcard.h"

bool NameMatches(const std::string& name, const std::string& pattern) {
  return pattern.empty() || WildcardMatch(pattern, name);
}
