// Settings of the kit: "key = value" lines of vxkit.conf, found at
// $VXKIT_CONF, else in the kit's etc/.  Keys match without regard to case,
// the last line of a key wins, "#" starts a comment line, values are trimmed
// and lose one pair of surrounding quotes; an environment variable named as
// the key, when set (even empty), overrides the file.  The file is read once
// per process and every known key's value is checked then; each fault is
// warned once on standard error, after the program's name and naming file
// and line ("vxfix: /etc/vxkit/vxkit.conf:7: unknown key ProductDirectry"),
// printable, the first 20 of them and then their count, and the default is
// used in its place.  A value holding a control character is refused.  A
// program the kit starts after reading its settings stays silent about the
// same file (its parent has said it).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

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

// A known key, the value in effect and where it comes from: "path:line" of
// the settings file, "environment", or "default" (set nowhere, or refused).
struct KitSettingInEffect {
  std::string key;
  std::string value;
  std::string origin;
};

// Every known key in the order of the kit's table, as this process sees it.
std::vector<KitSettingInEffect> KitSettingsInEffect();
// True when the settings file, a line of it or a value of a known key was
// refused (each was warned about).
bool KitSettingsHaveFault();
// Every warning about the settings this process has given, in order and
// without the program's name, those withheld past the first 20 included.
std::vector<std::string> KitSettingsWarnings();
// "Key = value  (origin)" for every known key on out, values printable;
// returns the exit status of --settings: 1 when the settings have a fault,
// else 0.
int PrintKitSettings(FILE* out);
