// JSON text of the records the kit writes: a string quoted by one rule, so
// that every record's reader parses every program's records alike, and
// every record is valid UTF-8 JSON whatever bytes a path or header holds.
#pragma once

#include <string>

// True when text is valid UTF-8 (the rule of platform/kit/visibletext).
bool JsonTextIsUtf8(const std::string& text);

// text as a JSON string: quotes, backslashes and control characters
// escaped.  Valid UTF-8 passes as it is; a text that is not valid UTF-8 is
// written as its Latin-1 reading, each byte one code point (0x80 and above
// as \u0080 to \u00ff), which gives its bytes back exactly; a record names
// the fields written so (see JsonTextIsUtf8).
std::string JsonString(const std::string& text);
