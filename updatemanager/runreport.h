// What a finished or refused run tells its user in words: the cause of a
// failure (the child's own cause line, else what its result means), the
// one standard error line of a windowless run that did not succeed, and
// the step lines of /V.
#pragma once

#include <string>

#include "updatemanager/request.h"

// "apply of /srv/fix1", "restore", "delete", as the lines name the run.
std::string RunName(const UpdateRequest& request);
// The cause of a failed run from its result alone, for a child that gave
// no cause line: a setup program or codepush result, a signal, a start
// error.  Empty for a success.
std::string CauseOfResult(const UpdateRequest& request);
// "vxfix: apply of /srv/fix1 failed: <cause> (vxsetup result 16)" on
// standard error.
void ReportFailure(const UpdateRequest& request);
// "vxfix: apply of /srv/fix1 finished with warnings: <cause> (vxsetup
// result 4)" on standard error: a run that did its work only in part (an
// empty package) is not silent.
void ReportWarnings(const UpdateRequest& request);
// One step line of /V on standard error; nothing without REQ_VERBOSE.
void ReportStep(const UpdateRequest& request, const std::string& step);
// A line on standard error that the log record could not be written.
void ReportLogFailure(const char* logPath, int error);
