/*
 * Converts byte by byte, with one flag in the caller's state linking the chunks. Receiving holds a
 * CR back until the next byte is known, so FinishConversion must follow the last chunk; sending
 * holds nothing back.
 */
#include "outside/ftpapi/lineends.h"

void ConvertChunk(CrLfToLf& state, const char* data, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (state.pendingCr) {
      state.pendingCr = false;
      // In CR CR LF the second CR releases the first and is then held itself.
      if (c != '\n') out.push_back('\r');
    }
    if (c == '\r')
      state.pendingCr = true;
    else
      out.push_back(c);
  }
}

void FinishConversion(CrLfToLf& state, std::string& out) {
  if (state.pendingCr) out.push_back('\r');
  state.pendingCr = false;
}

void ConvertChunk(LfToCrLf& state, const char* data, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\n' && !state.lastWasCr) out.push_back('\r');
    out.push_back(c);
    state.lastWasCr = c == '\r';
  }
}
