// codepush LOGFILE FIX_PATH CODE_SERVER_PATH: checks the update package in
// FIX_PATH against the Code Server in CODE_SERVER_PATH and refreshes the
// Code Server's zip files from it, appending its messages to LOGFILE.  The
// exit status is the result (results.h).
#include <cstdio>

#include "codepush/args.h"
#include "codepush/leftovers.h"
#include "codepush/messages.h"
#include "codepush/package.h"
#include "codepush/refresh.h"
#include "codepush/results.h"
#include "codepush/serverlock.h"
#include "platform/dos/file.h"
#include "platform/kit/causeline.h"
#include "platform/kit/exitstatus.h"
#include "platform/kit/kitlock.h"
#include "platform/kit/terminaloption.h"
#include "platform/pm/strtable.h"

// The log's full name: messages written while the extraction directory is
// current still reach the same file.
static std::string FullLogName(const char* path) {
  char full[CCHMAXPATH];
  if (DosQueryPathInfo(path, FIL_QUERYFULLNAME, full, sizeof full) != NO_ERROR) return path;
  return full;
}

static const char kUsage[] =
    "Usage: codepush [--wait SECONDS] LOGFILE FIX_PATH CODE_SERVER_PATH\n"
    "       codepush --help | -h | --version\n\n"
    "Checks that the update package in FIX_PATH fits the component, version and\n"
    "language of the Code Server in CODE_SERVER_PATH (its syslevel.qrt), then\n"
    "refreshes the Code Server's zip files from the package with pkunzip2 and\n"
    "pkzip2, appending its messages to LOGFILE.  vxfix starts it for Code Server\n"
    "updates.  --wait waits that long for another run's lock on the Code Server.\n"
    "Exit status 0 when every zip was refreshed, else 245 to 255 (the\n"
    "result -11 to -1); see codepush(1).\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "codepush", kUsage)) return 0;
  MessageAnchor = WinInitialize(0);
  LONG result = CODEPUSH_INVALID_ARGUMENTS;
  MessageArgs args{result, nullptr, nullptr};

  // --wait is read only in front of all three arguments, so that no
  // LOGFILE, however named, is ever taken for it.
  std::string waitError;
  int first = 1;
  if ((argc == 6 || argc == 5) && ParseWaitOption(argc, argv, &first, waitError) &&
      first + 4 == argc) {
    if (!waitError.empty()) {
      std::fprintf(stderr, "codepush: %s\n", waitError.c_str());
      WriteCauseLine(waitError);
      WinTerminate(MessageAnchor);
      return ExitStatusFor(CODEPUSH_INVALID_ARGUMENTS);
    }
    argv[first] = argv[0];
    argv += first;
    argc -= first;
  }

  if (!ArgsValid(argc, argv)) {
    Report(MSG_HEADING, args);
    Report(MSG_INVALID_PARAMETERS, args);
    for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
    Report(MSG_USAGE, args);
    WriteCauseLine(argc == 4 ? "the fix path or the Code Server path does not exist"
                             : "codepush was not given its three arguments");
  } else {
    LogPath = FullLogName(argv[1]);
    Report(MSG_HEADING, args);
    result = LockCodeServer(argv[3]);
    if (result == CODEPUSH_OK) RemoveLeftovers(argv[3]);
    if (result == CODEPUSH_OK) result = CheckPackage(argv[2], argv[3]);
    if (result == CODEPUSH_OK && !HaveZipTools()) result = CODEPUSH_NO_ZIP_TOOLS;
    if (result == CODEPUSH_OK) result = RefreshZips(argv[2], argv[3]);
    Report(result == CODEPUSH_OK ? MSG_UPDATE_SUCCEEDED : MSG_UPDATE_FAILED, args);
    args.text1 = argv[3];
    Report(MSG_CODE_SERVER_DIRECTORY, args);
    std::printf("For more information see %s.\n", argv[1]);
  }

  std::fflush(stdout);
  WinTerminate(MessageAnchor);
  return ExitStatusFor(result);
}
