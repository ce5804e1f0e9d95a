// Line-end conversion of ASCII transfers, chunk by chunk: CR LF to LF when
// receiving, LF to CR LF when sending.  A pair split across two chunks is
// converted as if the chunks were one; lone CRs pass unchanged.
#pragma once

#include <cstddef>
#include <string>

// Receiving: CR LF becomes LF.
struct CrLfToLf {
  bool pendingCr = false;  // the last chunk ended in a CR not yet written
};
// Appends the converted chunk to out.
void ConvertChunk(CrLfToLf& state, const char* data, std::size_t size, std::string& out);
// Appends what the end of the stream releases (a final lone CR).
void FinishConversion(CrLfToLf& state, std::string& out);

// Sending: LF becomes CR LF unless a CR precedes it already.
struct LfToCrLf {
  bool lastWasCr = false;
};
void ConvertChunk(LfToCrLf& state, const char* data, std::size_t size, std::string& out);
