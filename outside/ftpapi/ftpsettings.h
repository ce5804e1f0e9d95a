// The FTP service's settings from the kit's settings file ($VXKIT_CONF,
// else etc/vxkit.conf of the prefix this library is installed in), each
// overridden by the environment variable of the same name.  Read afresh
// on every call.
#pragma once

#include <string>

struct FtpSettings {
  long connectSeconds = 30;     // FtpConnectTimeout: connecting and logging in
  long stallSeconds = 60;       // FtpStallTimeout: a connection that moves nothing,
                                // or moves less than lowSpeedLimit, fails after it
  long lowSpeedLimit = 1024;    // FtpLowSpeedLimit: bytes per second; 0 for none
  std::string caFile;           // FtpCaFile: CA bundle for FTPS; "" for the default
  std::string pinnedPublicKey;  // FtpPinnedPublicKey: "sha256//..." or a key file
};

FtpSettings ReadFtpSettings();

// The value of key in the settings text ("key = value" lines, "#" starts a
// comment line, keys compared without regard to case); false when absent.
bool FindSetting(const std::string& text, const std::string& key, std::string& value);
