// JSON text of the records the kit writes: a string quoted by one rule, so
// that every record's reader parses every program's records alike.
#pragma once

#include <string>

// text as a JSON string: quotes, backslashes and control characters
// escaped; bytes of 0x80 and above pass as they are.
std::string JsonString(const std::string& text);
