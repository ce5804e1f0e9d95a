// Names matched against a listing pattern: by the kit's OS/2 wildcard rule
// (platform/kit/wildcard.h), and a listing without a pattern lists every
// name.
#pragma once

#include <string>

bool NameMatches(const std::string& name, const std::string& pattern);
