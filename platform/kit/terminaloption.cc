/*
 * Looks at argv[1] alone, prints the answer on standard output, and returns false to leave the
 * arguments to the program.
 */
#include "platform/kit/terminaloption.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kit/settings.h"

bool AnswerTerminalOption(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2 || argv[1] == nullptr) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage, stdout);
    return true;
  }
  // PrintKitSettings returns the exit status, so this branch ends the process here.
  if (std::strcmp(argv[1], "--settings") == 0) std::exit(PrintKitSettings(stdout));
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (vxkit) %s\n", program, VXKIT_VERSION);
    return true;
  }
  return false;
}
