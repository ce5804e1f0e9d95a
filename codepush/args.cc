#include "codepush/args.h"

#include "platform/dos/file.h"

static bool PathExists(const char* path) {
  FILESTATUS3 status;
  return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

bool ArgsValid(int argc, char** argv) {
  if (argc != 4) return false;
  // Both paths are asked about, always, even when the first does not exist.
  bool fixPathExists = PathExists(argv[2]);
  bool codeServerExists = PathExists(argv[3]);
  return fixPathExists && codeServerExists;
}
