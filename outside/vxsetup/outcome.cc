#include "outside/vxsetup/outcome.h"

#include <cerrno>
#include <cstring>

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

std::string ErrorWords(int error) {
  if (error == ELOOP) return "a symbolic link is on the way, and vxsetup follows none";
  return std::strerror(error);
}

SetupOutcome& FailFor(SetupOutcome& outcome, int error, const std::string& what) {
  return Fail(outcome, error == ELOOP ? VXSETUP_LINK_REFUSED : VXSETUP_IO_FAILURE,
              what + ": " + ErrorWords(error));
}
