/*
 * Picks the first CA bundle path that is not empty; an empty variable never hides the next one.
 */
#include "platform/kit/caauthorities.h"

#include <cstdlib>

std::string TrustedAuthorities(const std::string& configured) {
  if (!configured.empty()) return configured;
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}
