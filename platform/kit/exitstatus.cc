/*
 * Reduces a long to one byte, scanning its unsigned bits upward so negatives need no special case.
 */
#include "platform/kit/exitstatus.h"

int ExitStatusFor(long result) {
  if (result >= 0 && result <= 255) return static_cast<int>(result);
  unsigned long bits = static_cast<unsigned long>(result);
  for (int shift = 0; shift < 64; shift += 8) {
    int byte = static_cast<int>((bits >> shift) & 0xFF);
    if (byte != 0) return byte;
  }
  return 1;
}
