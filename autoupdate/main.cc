// vxauto: the unattended update run that the vxauto timer starts.
//   vxauto [--now] [--dry-run] [--verbose] [--wait SECONDS]
// What it does is chosen by the settings AutoUpdate, AutoUpdateWindow,
// AutoUpdateVersion and AutoUpdateDirectory (autoupdate/autorun.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "autoupdate/autorun.h"
#include "common/ftpbinding.h"
#include "platform/kit/kitlock.h"
#include "platform/kit/terminaloption.h"
#include "platform/pm/resource.h"

static const STRINGRESOURCE kStrings[] = {FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS)};
const PROGRAMRESOURCES ProgramResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0, nullptr, 0, nullptr, 0};

static const char kUsage[] =
    "Usage: vxauto [--now] [--dry-run] [--verbose] [--wait SECONDS]\n"
    "Takes the newest update of the repository that fits this product, as AutoUpdate asks:\n"
    "off (nothing), download (fetch and verify into AutoUpdateDirectory), or apply\n"
    "(and apply it with a backup through vxfix), within AutoUpdateWindow.\n"
    "  --now      ignore AutoUpdateWindow\n"
    "  --dry-run  say what would be done and do nothing\n"
    "  --verbose  say why each update of the repository is passed over\n"
    "  --wait SECONDS  wait that long for a lock of the kit that another run holds\n"
    "             (instead of LockWait)\n"
    "Exit status: 0 done or nothing newer, 1 the repository failed, 2 usage or a refused\n"
    "setting, 3 the update did not verify, 4 AutoUpdateDirectory failed, 5 the product has\n"
    "no level, 6 vxfix did not apply it, 10 AutoUpdate is off, 11 outside the window.\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "vxauto", kUsage)) return AUTO_DONE;
  AutoOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--now") == 0) {
      options.Now = true;
    } else if (std::strcmp(argv[i], "--dry-run") == 0) {
      options.DryRun = true;
    } else if (std::strcmp(argv[i], "--verbose") == 0 || std::strcmp(argv[i], "-v") == 0) {
      options.Verbose = true;
    } else if (std::string error; ParseWaitOption(argc, argv, &i, error)) {
      // The wait is also set in LockWait of the environment, so vxfix and
      // the setup program wait as long for their locks.
      if (!error.empty()) {
        std::fprintf(stderr, "vxauto: %s\n%s", error.c_str(), kUsage);
        return AUTO_USAGE;
      }
    } else {
      std::fprintf(stderr, "vxauto: unknown argument %s\n%s", argv[i], kUsage);
      return AUTO_USAGE;
    }
  }
  return RunAutoUpdate(options);
}
