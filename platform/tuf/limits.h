// The download limits of TUF metadata from the kit's settings, so that
// every program that fetches through TUF bounds metadata alike:
// UpdateMaxMetadataSize for root and timestamp metadata,
// UpdateMaxTargetsMetadataSize for snapshot and targets metadata whose
// parent role gives no length.
#pragma once

#include "platform/tuf/updater.h"

// Sets config's maxRootLength, maxTimestampLength, maxSnapshotLength and
// maxTargetsLength from the settings (a value that is not a number from
// 1024 to 1073741824 is warned about and the default kept).
void TufReadLimitSettings(TufConfig& config);
