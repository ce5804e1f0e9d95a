#include "autoupdate/autorun.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "autoupdate/newest.h"
#include "autoupdate/window.h"
#include "fetcher/fetchupdate.h"
#include "internet/workers.h"
#include "platform/kit/command.h"
#include "platform/kit/identity.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/notify.h"
#include "platform/kit/packagefit.h"
#include "platform/kit/runrecordfile.h"
#include "platform/kit/runrecordline.h"
#include "platform/kit/settings.h"
#include "platform/kit/shellquote.h"
#include "platform/kit/systemlog.h"

namespace fs = std::filesystem;

namespace {

// What one run did, for its line, the system log and the notification.
struct Outcome {
  int Status = AUTO_DONE;
  std::string Mode;     // off, download, apply
  std::string Summary;  // one line
  std::string Update;   // "v4/vx401", or empty
  std::string ProductDirectory;
  BundleHeader Product;
  bool ProductKnown = false;
  BundleHeader Package;
  bool PackageKnown = false;
  UpdateRefusal Refusal;  // why the update was refused, when it was
};

// The run's record, in the layout of vxfix's records so that one reader
// takes both: its action is "auto-download" or "auto-apply", and vxauto
// never changes the product itself, so its level after is its level before.
std::string FormatRecord(const Outcome& outcome, bool success) {
  RunRecordLine record;
  auto level = [&](const char* name, bool known, const BundleHeader& header) {
    record.Json(name,
                record.fields.Level(name, known, header.version, header.fixId, header.language));
  };
  record.Begin(IsoLocalTime(), "auto-" + outcome.Mode, "vxauto");
  record.Text("mode", outcome.Mode);
  record.TextOrNull("update", outcome.Update);
  record.TextOrNull("product_directory", outcome.ProductDirectory);
  level("package", outcome.PackageKnown, outcome.Package);
  level("level_before", outcome.ProductKnown, outcome.Product);
  level("level_after", outcome.ProductKnown, outcome.Product);
  record.Number("status", outcome.Status);
  record.Bool("success", success);
  if (success)
    record.Json("cause", "null");
  else
    record.Text("cause", outcome.Summary);
  record.Text("summary", outcome.Summary);
  return record.End(outcome.Refusal);
}

// Tells the outcome: its line on standard error and, for a run of its own,
// its record in vx2karv.jsonl, the system log and NotifyOn's choice of
// runs.  A run that did nothing by its settings (off, outside the window)
// has no record, and an apply that reached vxfix has vxfix's.
int Finish(const Outcome& outcome, bool ownRecord = true) {
  bool success = outcome.Status == AUTO_DONE || outcome.Status == AUTO_OFF ||
                 outcome.Status == AUTO_OUTSIDE_WINDOW;
  std::fprintf(stderr, "vxauto: %s\n", outcome.Summary.c_str());
  if (!ownRecord) return outcome.Status;
  std::string record = FormatRecord(outcome, success);
  // A record that cannot be written is said; the run's status stays.
  AddRunRecord("vxauto", record);
  RunNotice notice;
  notice.Program = "vxauto";
  notice.Success = success;
  notice.Summary = outcome.Summary;
  notice.Record = record;
  notice.Fields = {{"VXKIT_ACTION", "auto-" + outcome.Mode},
                   {"VXKIT_STATUS", std::to_string(outcome.Status)},
                   {"VXKIT_SUCCESS", success ? "true" : "false"}};
  if (!outcome.Update.empty()) notice.Fields.push_back({"VXKIT_UPDATE", outcome.Update});
  if (!outcome.ProductDirectory.empty())
    notice.Fields.push_back({"VXKIT_PRODUCT_DIRECTORY", outcome.ProductDirectory});
  if (outcome.ProductKnown) notice.Fields.push_back({"VXKIT_LEVEL_BEFORE", outcome.Product.fixId});
  if (outcome.PackageKnown) notice.Fields.push_back({"VXKIT_PACKAGE", outcome.Package.fixId});
  if (!success) notice.Fields.push_back({"VXKIT_CAUSE", outcome.Summary});
  notice.Fields.push_back({"VXKIT_KIT_VERSION", VXKIT_VERSION});
  AnnounceRunNotice(notice);
  return outcome.Status;
}

// AutoUpdateDirectory: when empty or not set, var/lib/vxkit/updates below
// the kit's prefix (/var/lib/vxkit/updates for a kit in /usr).
std::string DownloadDirectory() {
  std::string prefix = KitPrefixOf(ExecutablePath());
  std::string fallback = (prefix == "/usr" ? std::string() : prefix) + "/var/lib/vxkit/updates";
  std::string named = KitSetting("AutoUpdateDirectory", "");
  return named.empty() ? fallback : named;
}

// A new hidden directory in parent that no other run takes; empty when
// none can be made.
std::string NewPrivateDirectory(const fs::path& parent, const std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    fs::path candidate = parent / (".vxauto-" + name + "-" + suffix);
    std::error_code error;
    if (fs::create_directory(candidate, error) && !error) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      return candidate.string();
    }
    if (error && error != std::errc::file_exists) return std::string();
  }
  return std::string();
}

int FetchStatus(int fetched) {
  switch (fetched) {
    case FETCH_OK:
      return AUTO_DONE;
    case FETCH_FAILED:
      return AUTO_REPOSITORY;
    case FETCH_BAD_TARGET:
    case FETCH_LOCAL_WRITE:  // a full disk is no refusal of the update
      return AUTO_LOCAL;
    case FETCH_LOCKED:
      return AUTO_APPLY_FAILED;  // as an apply that meets a held lock
    default:
      return AUTO_NOT_VERIFIED;
  }
}

}  // namespace

int RunAutoUpdate(const AutoOptions& options) {
  Outcome outcome;
  outcome.Mode = KitSettingChoice("AutoUpdate", "off", {"off", "download", "apply"});
  if (outcome.Mode == "off") {
    outcome.Status = AUTO_OFF;
    outcome.Summary = "AutoUpdate is off: nothing was done";
    return Finish(outcome, false);
  }
  std::string windowText = KitSetting("AutoUpdateWindow", "");
  UpdateWindow window;
  if (!ParseUpdateWindow(windowText, &window)) {
    // A window that cannot be read is never taken as any time: an update
    // outside the hours it was meant for is the harm the window prevents.
    outcome.Status = AUTO_USAGE;
    outcome.Summary =
        "AutoUpdateWindow " + windowText + " is not two local times HH:MM-HH:MM: nothing was done";
    return Finish(outcome);
  }
  if (!options.Now && !InUpdateWindow(window, LocalMinuteNow())) {
    outcome.Status = AUTO_OUTSIDE_WINDOW;
    outcome.Summary = "outside the window " + windowText + " (AutoUpdateWindow): nothing was done";
    return Finish(outcome, false);
  }

  std::string productDirectory = KitSetting("ProductDirectory", "");
  outcome.ProductDirectory = productDirectory;
  if (productDirectory.empty() ||
      ReadBundleHeader(productDirectory, &outcome.Product) != BUNDLE_HEADER_OK ||
      outcome.Product.version.empty()) {
    outcome.Status = AUTO_NO_PRODUCT;
    outcome.Summary = "the product directory " +
                      (productDirectory.empty() ? std::string("(ProductDirectory is not set)")
                                                : productDirectory) +
                      " holds no level (no BUNDLE.LST header with a version): nothing was done";
    return Finish(outcome);
  }
  outcome.ProductKnown = true;
  std::string line = KitSetting("AutoUpdateVersion", "");
  if (line.empty()) line = DefaultVersionLine(outcome.Product.version);

  UpdateChoice choice;
  bool found = false;
  TrustedCause cause;
  long listed = FindNewestUpdate(outcome.Product, line, &choice, &found, options.Verbose, &cause);
  const std::string repository =
      "the repository on " + KitSetting("UpdateRepositoryHost", "localhost");
  if (listed == LIST_NOT_TRUSTED) {
    // A list whose metadata failed a check is a refusal, not a repository
    // that could not be read; a trust state held by another run ends the
    // run as an apply that meets a held lock: nothing was looked at in full.
    bool refused = cause.result == TRUSTED_REFUSED || cause.result == TRUSTED_NO_ROOT;
    bool locked = cause.result == TRUSTED_LOCKED;
    outcome.Status = locked ? AUTO_APPLY_FAILED : refused ? AUTO_NOT_VERIFIED : AUTO_REPOSITORY;
    outcome.Refusal = cause.refusal;
    outcome.Summary = repository +
                      (locked    ? " was not read: "
                       : refused ? " could not be trusted: "
                                 : " could not be read: ") +
                      cause.text;
    return Finish(outcome);
  }
  if (listed != 0) {
    outcome.Status = AUTO_REPOSITORY;
    outcome.Summary = repository + " could not be read (FTP error " + std::to_string(listed) + ")";
    return Finish(outcome);
  }
  if (!found) {
    outcome.Summary = "no update above level " + BundleLevel(outcome.Product) +
                      " within version line " + line + ": nothing to do";
    return Finish(outcome);
  }
  outcome.Update = choice.Version + "/" + choice.Update;
  outcome.Package = choice.Header;
  outcome.PackageKnown = true;
  std::string plan = outcome.Update + " (" + BundleLevel(choice.Header) + ") over level " +
                     BundleLevel(outcome.Product);
  if (options.DryRun) {
    std::printf("vxauto: would %s %s\n",
                outcome.Mode == "apply" ? "fetch, verify and apply" : "fetch and verify",
                plan.c_str());
    return AUTO_DONE;
  }

  fs::path directory = DownloadDirectory();
  fs::path kept = directory / choice.Version / choice.Update;
  std::error_code error;
  fs::create_directories(kept.parent_path(), error);
  BundleHeader already;
  if (outcome.Mode == "download" && fs::is_directory(kept, error) &&
      ReadBundleHeader(kept.string(), &already) == BUNDLE_HEADER_OK &&
      CompareBundleLevels(already, choice.Header) == 0 &&
      already.componentId == choice.Header.componentId) {
    outcome.Summary = plan + ": already downloaded into " + kept.string();
    return Finish(outcome);
  }
  std::string staging = NewPrivateDirectory(kept.parent_path(), choice.Update);
  if (staging.empty()) {
    outcome.Status = AUTO_LOCAL;
    outcome.Summary = "cannot make a directory in " + kept.parent_path().string() +
                      " (AutoUpdateDirectory): nothing was done";
    return Finish(outcome);
  }
  int fetched = FetchUpdate(choice.Version.c_str(), choice.Update.c_str(), staging.c_str(),
                            options.Verbose, false, stderr, &outcome.Refusal);
  BundleHeader arrived;
  if (fetched == FETCH_OK && (ReadBundleHeader(staging, &arrived) != BUNDLE_HEADER_OK ||
                              CompareBundleLevels(arrived, choice.Header) != 0 ||
                              arrived.componentId != choice.Header.componentId ||
                              arrived.language != choice.Header.language)) {
    // What verified is what is applied: an update whose verified header is
    // not the one it was chosen by is refused.
    fetched = FETCH_NOT_FITTING;
    outcome.Refusal = ProductRefusal("the verified BUNDLE.LST of " + outcome.Update +
                                     " is not the one it was chosen by");
    std::fprintf(stderr, "vxauto: %s\n", outcome.Refusal.detail.c_str());
  }
  if (fetched != FETCH_OK) {
    fs::remove_all(staging, error);
    outcome.Status = FetchStatus(fetched);
    outcome.Summary = plan + ": the fetch failed (said above): nothing was kept";
    return Finish(outcome);
  }

  if (outcome.Mode == "download") {
    // The verified update takes the place of an older copy whole: a run
    // cut off before this rename leaves only a hidden staging directory.
    fs::path old;
    std::error_code ignored, moved;
    if (fs::exists(fs::symlink_status(kept, ignored))) {
      old = NewPrivateDirectory(kept.parent_path(), choice.Update + "-old");
      if (old.empty())
        moved = std::make_error_code(std::errc::permission_denied);
      else
        fs::rename(kept, old / "update", moved);
    }
    if (!moved) fs::rename(staging, kept, moved);
    if (!old.empty()) fs::remove_all(old, ignored);
    if (moved) {
      fs::remove_all(staging, error);
      outcome.Status = AUTO_LOCAL;
      outcome.Summary = plan + ": cannot put it into " + kept.string();
      return Finish(outcome);
    }
    outcome.Summary = plan + ": downloaded and verified into " + kept.string();
    return Finish(outcome);
  }

  // vxfix applies, records and announces the run; its response file is
  // made in the staging directory's parent, a directory of the kit.
  std::string vxfix = KitPath(KIT_BINDIR) + "/vxfix";
  std::string command = "cd " + QuoteForShell(kept.parent_path().c_str()) + " && exec " +
                        QuoteForShell(vxfix.c_str()) + " /Q /A " + QuoteForShell(staging.c_str()) +
                        " /B";
  int status = RunCommand(command.c_str());
  fs::remove_all(staging, error);
  if (status == 0 || status == 4) {
    outcome.Summary = plan + ": applied with a backup";
    return Finish(outcome, false);
  }
  outcome.Status = AUTO_APPLY_FAILED;
  outcome.Summary = plan + ": vxfix did not apply it (status " + std::to_string(status) +
                    "; its record says why)";
  return Finish(outcome, false);
}
