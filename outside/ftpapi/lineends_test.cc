// Line-end conversion across chunks, wherever a chunk boundary falls.
#include "outside/ftpapi/lineends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Feeds text in chunks of every size from 1 to its length, so that every
// split of a CR LF pair is met.
template <typename State>
std::vector<std::string> ConvertInChunks(const std::string& text) {
  std::vector<std::string> results;
  for (std::size_t chunk = 1; chunk <= std::max<std::size_t>(text.size(), 1); ++chunk) {
    State state;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += chunk)
      ConvertChunk(state, text.data() + at, std::min(chunk, text.size() - at), out);
    if constexpr (std::is_same_v<State, CrLfToLf>) FinishConversion(state, out);
    results.push_back(out);
  }
  return results;
}

TEST(LineEnds, CrLfBecomesLfWhereverTheChunksSplit) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\nb\n", "a\nb\n"},  // already LF: unchanged
      {"a\rb\r", "a\rb\r"},                            // lone CRs are data, kept
      {"a\r\r\nb", "a\r\nb"},                          // only the CR before LF goes
      {"\r\n\r\n", "\n\n"},     {"", ""},
  };
  for (const auto& c : cases)
    for (const std::string& result : ConvertInChunks<CrLfToLf>(c.in))
      EXPECT_EQ(result, c.out) << c.in;
}

TEST(LineEnds, LfBecomesCrLfOnceWhereverTheChunksSplit) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},  // CR LF is not doubled
      {"a\rb", "a\rb"},
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& c : cases)
    for (const std::string& result : ConvertInChunks<LfToCrLf>(c.in))
      EXPECT_EQ(result, c.out) << c.in;
}

}  // namespace
