// The FTP service's settings, from the kit's settings (see
// platform/kit/settings.h: read once per process, each overridden by the
// environment variable of the same name).  A number that is not valid is
// warned about and its default is used.
#pragma once

#include <string>

struct FtpSettings {
  long connectSeconds = 30;          // FtpConnectTimeout: connecting and logging in
  long stallSeconds = 60;            // FtpStallTimeout: a connection that moves nothing,
                                     // or moves less than lowSpeedLimit, fails after it
  long lowSpeedLimit = 1024;         // FtpLowSpeedLimit: bytes per second; 0 for none
  std::string caFile;                // FtpCaFile: CA bundle for FTPS; "" for the default
  std::string pinnedPublicKey;       // FtpPinnedPublicKey: "sha256//<base64>", libcurl's form
  long deadlineSeconds = 3600;       // FtpTransferDeadline: the longest one transfer may take
  long mostFileBytes = 1L << 32;     // FtpMaxFileSize: a download without announced size
  long mostListingBytes = 8L << 20;  // FtpMaxListing: the bytes of a name list
};

FtpSettings ReadFtpSettings();
