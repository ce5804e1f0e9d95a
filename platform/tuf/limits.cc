#include "platform/tuf/limits.h"

#include "platform/kit/settings.h"

void TufReadLimitSettings(TufConfig& config) {
  const long kMinimum = 1024, kMaximum = 1024L * 1024 * 1024;
  long metadata = KitSettingNumber("UpdateMaxMetadataSize", 512 * 1024, kMinimum, kMaximum);
  long targets =
      KitSettingNumber("UpdateMaxTargetsMetadataSize", 16 * 1024 * 1024, kMinimum, kMaximum);
  config.maxRootLength = config.maxTimestampLength = metadata;
  config.maxSnapshotLength = config.maxTargetsLength = targets;
}
