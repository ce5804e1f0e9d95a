// The CA bundle's rule: the setting first, then the two variables in order;
// an empty variable counts as unset.
#include "platform/kit/caauthorities.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/testsupport.h"

using testing_support::ScopedEnv;

TEST(TrustedAuthorities, SettingThenCurlCaBundleThenSslCertFile) {
  const std::optional<std::string> unset;
  struct Case {
    std::string configured;
    std::optional<std::string> curl, ssl;
    std::string expected;
  } cases[] = {
      {"/etc/site-ca.pem", "/curl.pem", "/ssl.pem", "/etc/site-ca.pem"},
      {"", "/curl.pem", "/ssl.pem", "/curl.pem"},
      {"", std::string(""), "/ssl.pem", "/ssl.pem"},
      {"", unset, "/ssl.pem", "/ssl.pem"},
      {"", unset, unset, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv curl("CURL_CA_BUNDLE", c.curl);
    ScopedEnv ssl("SSL_CERT_FILE", c.ssl);
    EXPECT_EQ(TrustedAuthorities(c.configured), c.expected) << c.expected;
  }
}
