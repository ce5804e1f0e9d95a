// Settings of the kit: "key = value" lines of vxkit.conf, found at
// $VXKIT_CONF, else in the kit's etc/.  Keys match without regard to case,
// the last line of a key wins, "#" starts a comment line, values are trimmed
// and lose one pair of surrounding quotes; an environment variable named as
// the key, when set (even empty), overrides the file.  The file is read once
// per process; every fault is warned once on standard error, naming the file
// and line ("vxkit.conf:7: unknown key ProductDirectry"), and the default is
// used in its place.
#pragma once

#include <initializer_list>
#include <string>

// The value of key, or defaultValue when it is set nowhere.
std::string KitSetting(const char* key, const char* defaultValue);

// The value of key as a whole number from minimum to maximum.  A value that
// is not one (empty, "abc", "12s", out of range, too large for a long) is
// refused as a whole with a warning and defaultValue is used.
long KitSettingNumber(const char* key, long defaultValue, long minimum, long maximum);

// The value of key when it is one of choices, matched without regard to
// case and returned as choices spell it; any other value is refused with a
// warning and defaultValue is used.
std::string KitSettingChoice(const char* key, const char* defaultValue,
                             std::initializer_list<const char*> choices);
