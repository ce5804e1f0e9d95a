// Canonical JSON as TUF signs it (the OLPC canonical form): objects with
// their keys in byte order, no white space, integers only, strings with
// only '"' and '\' escaped.  The same value always gives the same bytes,
// which is what a signature or a key id is computed over.
#pragma once

#include <string>

#include "platform/tuf/error.h"

// The canonical form of the JSON text json.  TUF_E_FORMAT when json is not
// JSON or holds a number that is not an integer (canonical JSON has none).
int TufCanonicalJson(const std::string& json, std::string& canonical, TufError& error);
