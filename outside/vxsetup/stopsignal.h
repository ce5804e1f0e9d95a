// SIGINT and SIGTERM while vxsetup runs: caught and remembered, so that an
// apply stops between two files and is undone from its backup (or left
// half-applied in its journal without one) rather than cut off midway.  A
// restore or an undo goes on to its end: it is the way back.  The program
// ends by the signal once its cause is written, so its caller sees the
// signal.
#pragma once

// From now on SIGINT and SIGTERM are remembered instead of ending vxsetup.
void CatchStopSignals();
// The first of them caught, or 0.
int StopSignal();
// Ends the process by the caught signal, if there was one.
void EndByStopSignal();
