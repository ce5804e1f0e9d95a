#include "outside/pkzip/largebuffers.h"

#include <malloc.h>

// glibc's own starting threshold, held fixed.
void MapLargeBuffers() { mallopt(M_MMAP_THRESHOLD, 128 << 10); }
