/*
 * Turns the outcome of taking a kit lock into codepush's exit status and reports the message that
 * goes with each failure. The lock's name is worked out from the directory first, so a directory
 * that yields no name ends the run before a lock is tried.
 */
#include "codepush/serverlock.h"

#include <string>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/kit/causeline.h"
#include "platform/kit/kitlock.h"

LONG LockCodeServer(const char* codeServerPath) {
  LONG rc = NO_ERROR;
  MessageArgs args{rc, codeServerPath, nullptr};
  std::string name;
  if (!KitLockNameForDirectory("codepush-server", codeServerPath, name)) {
    rc = ERROR_PATH_NOT_FOUND;
    Report(MSG_SYSTEM_CALL_FAILED, args);
    return CODEPUSH_SYSTEM_CALL_FAILED;
  }
  // Held until the process ends.
  static KitLock lock;
  std::string cause;
  KitLockResult taken = TakeKitLock(name, KITLOCK_WAIT_SETTING, lock, cause);
  if (taken == KITLOCK_TAKEN) return CODEPUSH_OK;
  if (taken == KITLOCK_HELD) {
    Report(MSG_CODE_SERVER_IN_USE, args);
    // The second message reuses args, so text1 may be replaced by the holder's text only after the
    // first report has used the path.
    args.text1 = cause.c_str();
    Report(MSG_LOCK_HOLDER, args);
    WriteCauseLine("the code server " + std::string(codeServerPath) +
                   " is being updated by another CODEPUSH: the lock " + cause);
    return CODEPUSH_CODE_SERVER_IN_USE;
  }
  if (taken == KITLOCK_UNUSABLE) {
    args.text2 = cause.c_str();
    Report(MSG_LOCK_UNUSABLE, args);
    return CODEPUSH_LOCK_UNUSABLE;
  }
  rc = ERROR_ACCESS_DENIED;
  Report(MSG_SYSTEM_CALL_FAILED, args);
  return CODEPUSH_SYSTEM_CALL_FAILED;
}
