// Text from outside (a package header, a setting, a path) made safe to show
// on a terminal or in a log that a terminal may display: valid UTF-8 stays
// as it is, and everything that could act on the terminal or is no text at
// all is written as a visible escape that gives the original bytes back.
#pragma once

#include <string>

// Each control character (0x00-0x1F, 0x7F and U+0080-U+009F) and each byte
// that is not part of valid UTF-8 becomes "\xNN" (its byte or bytes), and a
// backslash becomes "\\", so that the escapes cannot be mistaken for text.
std::string VisibleText(const std::string& text);

// The length of the valid UTF-8 sequence at text[at] (1 to 4), or 0 when the
// byte there does not begin one: overlong forms, surrogates and code points
// past U+10FFFF are not valid.
size_t Utf8SequenceLength(const std::string& text, size_t at);
