#include "platform/kit/stdiofile.h"

#include <string>

#include "platform/kit/nameresolve.h"

FILE* OpenStdioFile(const char* name, const char* mode) {
  std::string resolved;
  if (name == nullptr || mode == nullptr || !ResolveName(name, resolved)) return nullptr;
  if (resolved.empty()) return nullptr;
  // "t" (text mode) is the default here; only "b" and the access letters
  // mean anything to the C library.
  std::string cleaned;
  for (const char* m = mode; *m; ++m)
    if (*m != 't') cleaned += *m;
  cleaned += 'e';  // close on exec: no child inherits the kit's open files
  return std::fopen(resolved.c_str(), cleaned.c_str());
}
