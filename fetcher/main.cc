// vxfetch: fetches one update from the update repository, windowless.
//   vxfetch [--verbose] VERSION UPDATE DIR
//   vxfetch --list [VERSION]
// The repository, its settings and the verification of the update are the
// Internet updates dialog's; the exit status says whether the update
// arrived and verified (fetcher/fetchupdate.h); a refused update is also
// recorded beside the update log (internet/fetchrecord.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ftpbinding.h"
#include "fetcher/fetchupdate.h"
#include "internet/fetchrecord.h"
#include "platform/kit/endsignals.h"
#include "platform/kit/kitlock.h"
#include "platform/kit/terminaloption.h"
#include "platform/pm/resource.h"

static const STRINGRESOURCE kStrings[] = {FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS)};
const PROGRAMRESOURCES ProgramResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0, nullptr, 0, nullptr, 0};

static const char kUsage[] =
    "Usage: vxfetch [--verbose] [--allow-older] [--wait SECONDS] VERSION UPDATE DIR\n"
    "                                  fetch and verify one update into DIR\n"
    "       vxfetch --list [VERSION]   list the versions, or the updates of VERSION\n"
    "       vxfetch --help | -h | --version\n"
    "The repository is the one on UpdateRepositoryHost (vxkit.conf); DIR must be new or empty.\n"
    "The update must fit the product of ProductDirectory; --allow-older takes an older level.\n"
    "--wait SECONDS waits that long for a lock of the kit that another run holds.\n"
    "Exit status: 0 fetched and verified, 1 the repository failed, 2 usage,\n"
    "3 the update did not verify (nothing is kept), 4 DIR is not empty or cannot be made,\n"
    "5 the update does not fit this product (nothing is kept),\n"
    "6 a lock is held past --wait or cannot be had (nothing is kept),\n"
    "7 a local write failed (disk full, permission).\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "vxfetch", kUsage)) return FETCH_OK;
  // Before any thread: a signal removes what the run was staging.
  BeginEndSignals();
  bool verbose = false;
  bool list = false;
  bool allowOlder = false;
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--verbose") == 0 || std::strcmp(argument, "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argument, "--allow-older") == 0) {
      allowOlder = true;
    } else if (std::strcmp(argument, "--list") == 0) {
      list = true;
    } else if (std::string error; ParseWaitOption(argc, argv, &i, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "vxfetch: %s\n%s", error.c_str(), kUsage);
        return FETCH_USAGE;
      }
    } else if (std::strcmp(argument, "--") == 0) {
      for (++i; i < argc; ++i) words.push_back(argv[i]);
    } else if (argument[0] == '-' && argument[1] != '\0') {
      std::fprintf(stderr, "vxfetch: unknown option %s\n%s", argument, kUsage);
      return FETCH_USAGE;
    } else {
      words.push_back(argument);
    }
  }
  if (list && words.size() <= 1) return ListRepository(words.empty() ? nullptr : words[0], stdout);
  if (!list && words.size() == 3) {
    UpdateRefusal refusal;
    int status = FetchUpdate(words[0], words[1], words[2], verbose, allowOlder, stdout, &refusal);
    // A refused update is recorded where every run is; a record that
    // cannot be written is said, and the status stays the fetch's.
    if (!refusal.kind.empty()) {
      RefusedFetch fetch;
      fetch.Program = "vxfetch";
      fetch.Update = std::string(words[0]) + "/" + words[1];
      fetch.Directory = words[2];
      fetch.Status = status;
      fetch.Refusal = refusal;
      RecordRefusedFetch(fetch);
    }
    return status;
  }
  std::fputs(kUsage, stderr);
  return FETCH_USAGE;
}
