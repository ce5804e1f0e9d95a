// A held key acts once.  While a key is held down the window system repeats
// its press; the keys that act (Enter, Escape, Space) act on the first press
// only, so a held Enter neither presses a button again nor dismisses the box
// that its first press brought up.  Only platform/pm includes this.
#pragma once

// Puts the guard over the whole application (once per process).
void PmInstallHeldKeyGuard();
