// codepush's results: the run's result and the process exit status, 0 or
// one negative value per cause.  Each failing step writes the one message
// of its cause and returns its result; the starting program reads the
// status as a signed byte (-1 arrives as 255).
#pragma once

#define CODEPUSH_OK 0
#define CODEPUSH_INVALID_ARGUMENTS (-1)  // wrong count, or a path does not exist
#define CODEPUSH_INVALID_PACKAGE (-2)    // bundle.lst unusable, or no zip file
#define CODEPUSH_NO_CODE_SERVER (-3)     // b01.zip or the system level file missing
#define CODEPUSH_COMPONENT_DIFFERS (-4)
#define CODEPUSH_LANGUAGE_DIFFERS (-5)
#define CODEPUSH_VERSION_DIFFERS (-6)
#define CODEPUSH_NO_ZIP_TOOLS (-7)         // pkzip2 or pkunzip2 not found
#define CODEPUSH_SYSTEM_CALL_FAILED (-8)   // during the zip refresh
#define CODEPUSH_ZIP_TOOL_FAILED (-9)      // pkunzip2 or pkzip2 failed on a zip
#define CODEPUSH_CODE_SERVER_IN_USE (-10)  // another codepush holds the Code Server
#define CODEPUSH_LOCK_UNUSABLE \
  (-11)  // the Code Server's lock cannot be used by
         // this user, or its place is no kit lock
