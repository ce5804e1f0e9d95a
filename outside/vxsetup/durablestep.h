// The points at which vxsetup has made one change durable; the kill tests
// cut a run off at each in turn.
#pragma once

// Called after each change that is on disk, before the next one begins.
void DurableStep();
// Called when a request begins; the count of steps starts again.
void DurableStepsBegin();
