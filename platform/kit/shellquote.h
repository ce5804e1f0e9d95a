// Quoting for /bin/sh: any text becomes exactly one word of a command line.
#pragma once

#include <string>

// The argument quoted so that /bin/sh passes it unchanged as one word.
std::string QuoteForShell(const char* argument);
