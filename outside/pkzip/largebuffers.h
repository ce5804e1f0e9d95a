// The zip tools' large buffers (files read whole, their deflated or
// inflated data) are mapped for themselves and given back when freed, so
// that a tool's memory follows the data in flight.  Without this, malloc
// raises its mapping threshold after the first large free and serves such
// buffers from the arenas of the threads that free them, which keep what
// they were given: the tools' peak then grew with the number of files.
#pragma once

// Called once, at the start of main.
void MapLargeBuffers();
