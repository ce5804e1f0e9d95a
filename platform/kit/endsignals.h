// A run that SIGINT, SIGTERM or SIGHUP ends takes with it the directory it
// was filling: a thread of its own waits for those signals, removes the
// directory (links never followed) and then ends the process by the same
// signal, so that the caller sees it killed and nothing half-made stays.
#pragma once

#include <string>

// Call while the process has one thread: blocks the three signals in it
// and in every thread it starts later, and starts the waiting thread.
// False when that thread cannot be started (the signals are unblocked
// again then).
bool BeginEndSignals();
// The directory to remove when one of the signals arrives; empty removes
// nothing.  May be called under the hold.
void SetEndSignalDirectory(const std::string& directory);
// Between Hold and Release a signal waits: the caller's step (a rename that
// puts a finished result in place) is never cut in half.
void HoldEndSignals();
void ReleaseEndSignals();
