// How many threads the zip tools run: the cores this process may use (its
// CPU affinity, so taskset is respected), never more than there is work for.
#pragma once

#include <cstddef>

unsigned WorkerCount(size_t jobs);
