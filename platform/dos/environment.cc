/*
 * Looks up variables with getenv and hands out its pointer uncopied, so callers must not free it.
 */
#include "platform/dos/environment.h"

#include <cstdlib>

APIRET DosScanEnv(PCSZ pszName, PCSZ* ppszValue) {
  if (pszName == nullptr || ppszValue == nullptr) return ERROR_INVALID_PARAMETER;
  const char* value = std::getenv(pszName);
  // A variable set to nothing still counts as found; here *ppszValue stays untouched.
  if (value == nullptr) return ERROR_ENVVAR_NOT_FOUND;
  *ppszValue = value;
  return NO_ERROR;
}
