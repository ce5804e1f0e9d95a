// Linked into the test programs whose update directories are unsigned, as
// every update directory was before signatures: such a download passes only
// with AllowUnsignedUpdates, which this sets for the whole test program
// before any test runs (a test may still change or remove it).
#include <stdlib.h>

static const int kUnsignedUpdatesAllowed = setenv("AllowUnsignedUpdates", "yes", 0);
