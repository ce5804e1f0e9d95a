// The OS/2 wildcard rule, the one matcher of the kit: "*" matches any run of
// characters, "?" any one, ASCII letters match without regard to case, and a
// pattern ending in ".*" also matches the name without that ending, so "*.*"
// matches every name and "A.*" matches "A".  Time grows with the product of
// the two lengths at most, never exponentially, whatever the pattern.
#pragma once

#include <string_view>

bool WildcardMatch(std::string_view pattern, std::string_view name);
