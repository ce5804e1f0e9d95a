#include "outside/vxsetup/outcome.h"

void Warn(SetupOutcome& outcome, const std::string& message) {
  if (outcome.result < VXSETUP_WARNING) outcome.result = VXSETUP_WARNING;
  if (outcome.message.empty()) outcome.message = message;
}

SetupOutcome& Fail(SetupOutcome& outcome, int result, const std::string& message) {
  if (outcome.result < VXSETUP_BAD_REQUEST) outcome.message.clear();
  if (outcome.result < result) outcome.result = result;
  if (outcome.message.empty()) outcome.message = message;
  return outcome;
}
