// The FTP timeouts: FtpConnectTimeout and FtpStallTimeout, in seconds, from
// the kit's settings file ($VXKIT_CONF, else etc/vxkit.conf of the prefix
// this library is installed in), each overridden by the environment
// variable of the same name.  Read afresh on every call.
#pragma once

#include <string>

struct FtpTimeouts {
  long connectSeconds = 30;  // connecting and logging in
  long stallSeconds = 60;    // a connection that moves nothing
};

FtpTimeouts ReadFtpTimeouts();

// The value of key in the settings text ("key = value" lines, "#" starts a
// comment line, keys compared without regard to case); false when absent.
bool FindSetting(const std::string& text, const std::string& key, std::string& value);
