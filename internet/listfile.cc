#include "internet/listfile.h"

#include <cstring>

// Reads one raw line as the C library's text mode on OS/2 would give it to
// fgets with a buffer of LIST_LINE_SIZE: a carriage return before a line
// feed is dropped, and a line that fills the buffer ends there, its rest
// being the next line.
static bool ReadRawLine(FILE* file, char line[LIST_LINE_SIZE]) {
  size_t length = 0;
  int c = EOF;
  while (length < LIST_LINE_SIZE - 1) {
    c = std::fgetc(file);
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      int next = std::fgetc(file);
      if (next == '\n') {
        c = '\n';
        break;
      }
      if (next != EOF) std::ungetc(next, file);
    }
    line[length++] = static_cast<char>(c);
  }
  line[length] = '\0';
  return length > 0 || c == '\n';
}

bool ReadListLine(FILE* file, char line[LIST_LINE_SIZE]) {
  while (ReadRawLine(file, line)) {
    if (line[0] == '\0' || line[0] == '*') continue;
    return true;
  }
  return false;
}

bool SplitVersionLine(const char* line, char word[LIST_LINE_SIZE], const char** shownText) {
  const char* start = line + std::strspn(line, " ");
  size_t length = std::strcspn(start, " ");
  if (length == 0) return false;
  if (length > LIST_LINE_SIZE - 1) length = LIST_LINE_SIZE - 1;
  std::memcpy(word, start, length);
  word[length] = '\0';
  const char* end = start + length;
  *shownText = *end == ' ' ? end + 1 : end;
  return true;
}
