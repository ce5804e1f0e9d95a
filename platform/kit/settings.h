// Settings of the kit: "key = value" lines in vxkit.conf, found at
// $VXKIT_CONF, else in the kit's etc/.  An environment variable of the same
// name overrides a key.  Lines starting with "#" are comments.
#pragma once

#include <string>

// The value of key, or defaultValue when it is set nowhere.
std::string KitSetting(const char* key, const char* defaultValue);
long KitSettingNumber(const char* key, long defaultValue);
