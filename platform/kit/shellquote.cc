/*
 * Wraps text in single quotes: a'b becomes 'a'\''b', and null or empty becomes ''.
 */
#include "platform/kit/shellquote.h"

std::string QuoteForShell(const char* argument) {
  std::string quoted = "'";
  for (const char* c = argument ? argument : ""; *c; ++c) {
    if (*c == '\'')
      quoted += "'\\''";
    else
      quoted += *c;
  }
  quoted += "'";
  return quoted;
}
