/*
 * Merges what goes wrong during a request into one SetupOutcome whose result only ever rises.
 * FailFor chooses the code from the error number, takes the text from ErrorWords and hands both to
 * Fail.
 */
#include "outside/vxsetup/outcome.h"

#include <cerrno>
#include <cstring>

void Warn(SetupOutcome& outcome, const std::string& message) {
  if (outcome.result < VXSETUP_WARNING) outcome.result = VXSETUP_WARNING;
  if (outcome.message.empty()) outcome.message = message;
}

SetupOutcome& Fail(SetupOutcome& outcome, int result, const std::string& message) {
  // Below VXSETUP_BAD_REQUEST there is at most a warning, whose message gives way. After a
  // warning, a failure of 16 stores its own message; a later 24 raises the result but leaves that
  // message.
  if (outcome.result < VXSETUP_BAD_REQUEST) outcome.message.clear();
  if (outcome.result < result) outcome.result = result;
  if (outcome.message.empty()) outcome.message = message;
  return outcome;
}

std::string ErrorWords(int error) {
  // Copied at once, because a later strerror call may overwrite its buffer.
  std::string words = std::strerror(error);
  switch (error) {
    case ELOOP:
      return "a symbolic link is on the way, and vxsetup follows none";
    case EPERM:
      return words +
             " (an immutable or append-only attribute may be set: lsattr -d shows it, chattr -i "
             "or chattr -a clears it)";
    case EROFS:
      return words + " (its file system is mounted read-only: remount it read-write)";
    case ENOSPC:
    case EDQUOT:
      return words + " (free space on the product's file system, then run the request again)";
  }
  return words;
}

SetupOutcome& FailFor(SetupOutcome& outcome, int error, const std::string& what) {
  return Fail(outcome, error == ELOOP ? VXSETUP_LINK_REFUSED : VXSETUP_IO_FAILURE,
              what + ": " + ErrorWords(error));
}
