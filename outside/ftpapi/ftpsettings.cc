#include "outside/ftpapi/ftpsettings.h"

#include "platform/kit/settings.h"

// Timeouts are whole seconds from 1 to one day; the rate is 0 (no limit)
// up to 1 GB per second.
static const long kMostSeconds = 86400;
static const long kMostRate = 1L << 30;

FtpSettings ReadFtpSettings() {
  FtpSettings settings;
  settings.connectSeconds =
      KitSettingNumber("FtpConnectTimeout", settings.connectSeconds, 1, kMostSeconds);
  settings.stallSeconds =
      KitSettingNumber("FtpStallTimeout", settings.stallSeconds, 1, kMostSeconds);
  settings.lowSpeedLimit =
      KitSettingNumber("FtpLowSpeedLimit", settings.lowSpeedLimit, 0, kMostRate);
  settings.caFile = KitSetting("FtpCaFile", "");
  settings.pinnedPublicKey = KitSetting("FtpPinnedPublicKey", "");
  return settings;
}
