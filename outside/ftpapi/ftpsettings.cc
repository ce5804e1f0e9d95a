#include "outside/ftpapi/ftpsettings.h"

#include "platform/kit/settings.h"

// Timeouts are whole seconds from 1 to one day; the rate is 0 (no limit)
// up to 1 GB per second.
static const long kMostSeconds = 86400;
static const long kMostRate = 1L << 30;
// A transfer may be given up to a week; a file up to 2^56 bytes (what the
// size of a SIZE reply is read to); a listing up to 1 GiB.
static const long kMostDeadline = 7 * 86400;
static const long kMostFileBytes = 1L << 56;
static const long kMostListingBytes = 1L << 30;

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
  settings.deadlineSeconds =
      KitSettingNumber("FtpTransferDeadline", settings.deadlineSeconds, 1, kMostDeadline);
  settings.mostFileBytes =
      KitSettingNumber("FtpMaxFileSize", settings.mostFileBytes, 1, kMostFileBytes);
  settings.mostListingBytes =
      KitSettingNumber("FtpMaxListing", settings.mostListingBytes, 1, kMostListingBytes);
  return settings;
}
