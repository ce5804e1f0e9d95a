// Names matched against a listing pattern the OS/2 way: "*" any run of
// characters, "?" any one character, case ignored, and a pattern ending in
// ".*" also matches a name without a period ("*.*" matches every name).
#pragma once

#include <string>

bool NameMatches(const std::string& name, const std::string& pattern);
