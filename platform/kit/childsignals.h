// Signals while a windowless run waits for its child: a hang-up (a dropped
// ssh session) and a broken pipe never end the run, and SIGINT or SIGTERM
// are passed on to the child, so that the run still sees the child end,
// logs it and cleans up after it.
#pragma once

// From now on SIGHUP and SIGPIPE are ignored (a child started afterwards
// ignores SIGHUP too) and SIGINT and SIGTERM are caught and remembered.
void BeginChildSignals();
// The child to pass SIGINT and SIGTERM on to; one that arrived before is
// passed on at once.  0 passes nothing on.
void SetChildSignalTarget(int pid);
// The first SIGINT or SIGTERM caught since BeginChildSignals, or 0.
int CaughtSignal();
// Puts SIGINT, SIGTERM and SIGPIPE back as they were; SIGHUP stays ignored,
// since the terminal may already be gone.
void EndChildSignals();
