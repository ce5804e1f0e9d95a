// The CA bundle that a TLS server's certificate must chain to, by one rule
// for the FTP module and the update channel alike: the setting the caller
// read (FtpCaFile), else CURL_CA_BUNDLE, else SSL_CERT_FILE, else empty for
// libcurl's own bundle.
#pragma once

#include <string>

std::string TrustedAuthorities(const std::string& configured);
