// The mapping of a program result to an 8-bit exit status, so that no
// failing result reaches the shell as 0.
#pragma once

// Exit status for a program result: 0 to 255 stand as they are; any other
// value gives its low byte, or when that is 0 its next non-zero byte, so that
// no failing result reaches the shell as 0 (5632 = 0x1600 gives 0x16,
// -6 gives 250).
int ExitStatusFor(long result);
