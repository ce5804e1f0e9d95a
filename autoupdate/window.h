// The maintenance window of unattended updates (AutoUpdateWindow): local
// times "HH:MM-HH:MM", the start within the window and the end not, across
// midnight when the end comes before the start ("22:00-03:00").  No window
// means any time.
#pragma once

#include <string>

struct UpdateWindow {
  bool AnyTime = true;
  int Start = 0;  // minutes after midnight
  int End = 0;
};

// Reads text into *window; an empty text is any time.  False for anything
// that is not two times of 00:00 to 23:59 joined by "-" (blanks around
// them allowed), and for a window that starts where it ends, which names
// no time at all or all of it and so is not what anyone meant.
bool ParseUpdateWindow(const std::string& text, UpdateWindow* window);
// Whether minute (0 to 1439 after local midnight) lies in the window.
bool InUpdateWindow(const UpdateWindow& window, int minute);
// The current local time in minutes after midnight.
int LocalMinuteNow();
