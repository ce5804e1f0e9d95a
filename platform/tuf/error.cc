/*
 * Fills the error record and formats times in UTC; seconds that gmtime_r cannot turn into a date
 * come back as a plain number.
 */
#include "platform/tuf/error.h"

#include <ctime>

int TufFail(TufError& error, int code, const std::string& message) {
  error = TufError();
  error.code = code;
  error.message = message;
  return code;
}

std::string TufTimeText(long long unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts = {};
  if (!gmtime_r(&t, &parts)) return std::to_string(unixSeconds);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}
