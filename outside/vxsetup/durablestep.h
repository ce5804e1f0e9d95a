// The points at which vxsetup has made one change durable.  The installed
// program does nothing there; the kill tests link a build that ends the
// process at a chosen point, so that every point is cut off in turn.
#pragma once

// Called after each change that is on disk, before the next one begins.
void DurableStep();
// Called when a request begins; the count of steps starts again.
void DurableStepsBegin();
