// One unattended update run of vxauto, as the settings AutoUpdate (off,
// download, apply), AutoUpdateWindow, AutoUpdateVersion and
// AutoUpdateDirectory ask: the newest fitting update of the repository is
// fetched and verified as vxfetch does it, and applied with a backup by
// vxfix /Q /A DIR /B, which records and announces the apply as every run.
// Each outcome is one line on standard error (standard output for a dry
// run) and one entry in the system log.
#pragma once

// Exit statuses of vxauto.
#define AUTO_DONE 0             // updated, downloaded, or nothing newer fits
#define AUTO_REPOSITORY 1       // the repository could not be reached or read
#define AUTO_USAGE 2            // the command line or a setting was refused
#define AUTO_NOT_VERIFIED 3     // the update did not verify or fit: nothing is kept
#define AUTO_LOCAL 4            // AutoUpdateDirectory (or the trust state) cannot be used
#define AUTO_NO_PRODUCT 5       // the product has no level (no BUNDLE.LST header)
#define AUTO_APPLY_FAILED 6     // vxfix did not apply the update (its status is named)
#define AUTO_OFF 10             // AutoUpdate is off: nothing was done
#define AUTO_OUTSIDE_WINDOW 11  // outside AutoUpdateWindow: nothing was done

struct AutoOptions {
  bool Now = false;     // ignore AutoUpdateWindow
  bool DryRun = false;  // say what would be done, do nothing
  bool Verbose = false;
};

int RunAutoUpdate(const AutoOptions& options);
