/*
 * Quotes text as JSON, with one UTF-8 check of the whole text deciding how its high bytes are
 * written.
 */
#include "platform/kit/jsontext.h"

#include <cstdio>

#include "platform/kit/visibletext.h"

bool JsonTextIsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  // Decided before the loop: a single invalid byte makes every high byte an escape, so the two
  // readings never mix.
  bool utf8 = JsonTextIsUtf8(text);
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
