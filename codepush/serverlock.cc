#include "codepush/serverlock.h"

#include <string>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/dos/file.h"

LONG LockCodeServer(const char* codeServerPath, HFILE* handle) {
  LONG rc = NO_ERROR;
  MessageArgs args{rc, codeServerPath, nullptr};
  std::string name = std::string(codeServerPath) + "/" + CODE_SERVER_LOCK_NAME;
  ULONG action = 0;
  // Read access is enough for the lock, so that a lock file left by an
  // earlier run still serves when the directory has become read-only.
  rc = DosOpen(name.c_str(), handle, &action, 0, FILE_NORMAL | FILE_HIDDEN,
               OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
               OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
  if (rc == NO_ERROR) return CODEPUSH_OK;
  if (rc == ERROR_SHARING_VIOLATION) {
    Report(MSG_CODE_SERVER_IN_USE, args);
    return CODEPUSH_CODE_SERVER_IN_USE;
  }
  Report(MSG_SYSTEM_CALL_FAILED, args);
  return CODEPUSH_SYSTEM_CALL_FAILED;
}
