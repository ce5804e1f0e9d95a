/*
 * Walks the text one UTF-8 sequence at a time: Utf8SequenceLength tells whether the bytes at a
 * position form a character, and VisibleText copies it, doubles it or escapes its bytes.
 */
#include "platform/kit/visibletext.h"

#include <cstdio>

// at must be below text.size(), since the lead byte is read before any length check.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned int low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 could begin only overlong forms, so they end at the return 0 below, like stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Must come before the later bytes are read; 0xE2 0x82 at the end of the text gives 0 here.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

static void AppendEscape(std::string& out, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

std::string VisibleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    size_t length = Utf8SequenceLength(text, at);
    // U+0080-U+009F, the C1 controls, are 0xC2 0x80-0x9F in UTF-8.
    bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
      // After an invalid byte the walk moves on by one, so in 0xE9 "t" the "t" is looked at anew
      // and kept.
      size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i)
        AppendEscape(out, static_cast<unsigned char>(text[at + i]));
      at += count;
      continue;
    }
    if (byte == '\\') {
      out += "\\\\";
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}
