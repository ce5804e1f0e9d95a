/*
 * Turns the text of a maintenance window into minutes after midnight and tests a minute against
 * the result. ParseUpdateWindow moves one index through the text, which ReadTime and SkipBlanks
 * advance by reference, and it writes the caller's window only once the whole text is accepted.
 * LocalMinuteNow gives a minute on the same scale, which InUpdateWindow can compare.
 */
#include "autoupdate/window.h"

#include <cctype>
#include <ctime>

// "HH:MM" at text[at], two digits each: minutes after midnight, or -1.
static int ReadTime(const std::string& text, size_t& at) {
  auto digit = [&text](size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
  };
  // The length test must precede the read of text[at + 2].
  if (!digit(at) || !digit(at + 1) || at + 2 >= text.size() || text[at + 2] != ':' ||
      !digit(at + 3) || !digit(at + 4))
    return -1;
  int hours = (text[at] - '0') * 10 + (text[at + 1] - '0');
  int minutes = (text[at + 3] - '0') * 10 + (text[at + 4] - '0');
  at += 5;
  if (hours > 23 || minutes > 59) return -1;
  return hours * 60 + minutes;
}

static void SkipBlanks(const std::string& text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

bool ParseUpdateWindow(const std::string& text, UpdateWindow* window) {
  size_t at = 0;
  SkipBlanks(text, at);
  if (at == text.size()) {
    *window = UpdateWindow();
    return true;
  }
  int start = ReadTime(text, at);
  SkipBlanks(text, at);
  if (start < 0 || at >= text.size() || text[at] != '-') return false;
  ++at;
  SkipBlanks(text, at);
  int end = ReadTime(text, at);
  SkipBlanks(text, at);
  if (end < 0 || at != text.size() || start == end) return false;
  window->AnyTime = false;
  window->Start = start;
  window->End = end;
  return true;
}

bool InUpdateWindow(const UpdateWindow& window, int minute) {
  if (window.AnyTime) return true;
  if (window.Start < window.End) return minute >= window.Start && minute < window.End;
  // Across midnight either side suffices: for 22:00-03:00 (1320 to 180), minute 1330 passes the
  // first test and 100 the second.
  return minute >= window.Start || minute < window.End;
}

int LocalMinuteNow() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_hour * 60 + local.tm_min;
}
