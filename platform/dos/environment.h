// Environment variables.
#pragma once

#include "platform/dos/os2def.h"

// NO_ERROR with *ppszValue pointing at the value (which stays valid until
// the environment changes) when pszName exists; ERROR_ENVVAR_NOT_FOUND when
// it does not.
APIRET DosScanEnv(PCSZ pszName, PCSZ* ppszValue);
