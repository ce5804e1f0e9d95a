// The installed vxsetup: durable steps are only points in the code.
#include "outside/vxsetup/durablestep.h"

void DurableStep() {}
void DurableStepsBegin() {}
