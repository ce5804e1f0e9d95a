// Signals while a windowless run waits for its child: a hang-up (a dropped
// ssh session) and a broken pipe never end the run, and SIGINT or SIGTERM
// are passed on to the child's process group, so that the run still sees
// the child end, logs it and cleans up after it.  A child that has not
// ended a bounded time after the first signal is killed, with its whole
// process group, so that no run that was told to end leaves an orphan.
#pragma once

// Seconds a child is given to end after a passed-on signal.
#define CHILD_SIGNAL_GRACE_SECONDS 10

// From now on SIGHUP and SIGPIPE are ignored (a child started afterwards
// ignores SIGHUP too) and SIGINT and SIGTERM are caught and remembered.
// graceSeconds: how long a signalled child may take to end.
void BeginChildSignals(unsigned graceSeconds = CHILD_SIGNAL_GRACE_SECONDS);
// The child to pass SIGINT and SIGTERM on to: its process group when it
// leads one (the platform starts sessions so), else the child alone.  One
// that arrived before is passed on at once.  0 passes nothing on.
void SetChildSignalTarget(int pid);
// True between BeginChildSignals and EndChildSignals: a session started
// then runs in a process group of its own, which the passed-on signals and
// the kill after the bounded wait reach whole.
bool ChildSignalsActive();
// The first SIGINT or SIGTERM caught since BeginChildSignals, or 0.
int CaughtSignal();
// Puts SIGINT, SIGTERM, SIGPIPE and SIGALRM back as they were and stops
// the bounded wait; SIGHUP stays ignored, since the terminal may already be
// gone.
void EndChildSignals();
