// Exit statuses: what the shell sees of a program result.
#include "platform/kit/exitstatus.h"

#include <gtest/gtest.h>

namespace {

TEST(ExitStatusFor, NoFailureReachesTheShellAsZero) {
  struct Case {
    long result;
    int status;
  } cases[] = {{0, 0},    {4, 4},    {255, 255},     {5632, 0x16}, {3080, 0x08},
               {-6, 250}, {-1, 255}, {0xFE00, 0xFE}, {0x10000, 1}, {65530, 0xFA}};
  for (const auto& c : cases) EXPECT_EQ(ExitStatusFor(c.result), c.status) << c.result;
}

}  // namespace
