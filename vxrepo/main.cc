// vxrepo: keeps a TUF repository of the kit's updates (metadata beside the
// fixes/ tree) with keys per role, thresholds and expiry periods.
//   vxrepo init|add|remove|refresh|rotate|import BASE ... --keys DIR
// Exit statuses in vxrepo/commands.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pm/resource.h"
#include "vxrepo/commands.h"

// The repository access it shares with the dialog brings the window
// layer's string tables; vxrepo shows none.
const PROGRAMRESOURCES ProgramResources = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

static const char kUsage[] =
    "Usage: vxrepo init BASE --keys DIR [--ROLE-keys N] [--ROLE-threshold N]\n"
    "                        [--ROLE-expires PERIOD] [--scheme S] [--no-consistent-snapshot]\n"
    "       vxrepo add BASE VERSION/UPDATE DIR --keys DIR   (or add BASE PATH FILE)\n"
    "       vxrepo remove BASE PATH --keys DIR\n"
    "       vxrepo refresh BASE --keys DIR\n"
    "       vxrepo rotate BASE ROLE --keys DIR [--ROLE-keys N] [--ROLE-threshold N]\n"
    "       vxrepo import BASE --minisign-key KEY --keys DIR\n"
    "       vxrepo verify BASE [--root ROOT.json]\n"
    "BASE holds ps/products/vx2/fixes; the metadata goes to ps/products/vx2/metadata.\n"
    "ROLE is root, targets, snapshot or timestamp; PERIOD is N followed by d, h, m or s.\n"
    "Exit status: 0 done, 1 a file or key could not be read or written, 2 usage,\n"
    "3 the repository, or an update to import, does not verify.\n";

// Returns the status as well as printing, so main can end with "return Usage(...)". A null problem
// prints the usage text alone, which is what a wrong command or a wrong number of words gets.
static int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "vxrepo: %s\n", problem);
  std::fputs(kUsage, stderr);
  return VXREPO_USAGE;
}

// A whole positive number, or -1.
static long long WholeNumber(const std::string& text) {
  // The limit of 12 digits keeps std::stoll from throwing on overflow, and the digit check refuses
  // signs, blanks and fractions. "0" passes and comes back as 0, so callers test for a result
  // above zero.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoll(text);
}

// "30d", "12h", "90m", "45s" or a number of days, in seconds; -1 for other text.
static long long Period(std::string text) {
  // Days are the default unit: "30" and "30d" both give 30 * 86400 = 2592000.
  long long unit = 86400;
  if (!text.empty()) {
    switch (text.back()) {
      case 'd':
        text.pop_back();
        break;
      case 'h':
        unit = 3600;
        text.pop_back();
        break;
      case 'm':
        unit = 60;
        text.pop_back();
        break;
      case 's':
        unit = 1;
        text.pop_back();
        break;
    }
  }
  // The text has lost its suffix by now, so "d" alone is empty and "1x" still holds a letter; both
  // give -1, as does "0h". The largest number, 999999999999 days, is about 8.6e16 seconds and
  // still fits a long long.
  long long number = WholeNumber(text);
  return number > 0 ? number * unit : -1;
}

// --ROLE-keys, --ROLE-threshold, --ROLE-expires: true when option is one.
static bool RoleOption(const std::string& option, const std::string& value, RepoOptions& options,
                       bool& valid) {
  // The prefix ends in "-", so "--targets-keys" leaves "keys" to look at. An option with a role
  // but another ending falls through to the false below and is reported as unknown.
  for (const char* role : {"root", "targets", "snapshot", "timestamp"}) {
    std::string prefix = std::string("--") + role + "-";
    if (option.compare(0, prefix.size(), prefix) != 0) continue;
    std::string what = option.substr(prefix.size());
    if (what == "keys" || what == "threshold") {
      long long number = WholeNumber(value);
      // Counts run from 1 to 99. The number is stored even when it is out of range, so the caller
      // has to look at valid before it uses options.
      valid = number > 0 && number < 100;
      (what == "keys" ? options.keyCount : options.threshold)[role] = static_cast<int>(number);
      return true;
    }
    if (what == "expires") {
      long long seconds = Period(value);
      valid = seconds > 0;
      options.expires[role] = seconds;
      return true;
    }
  }
  return false;
}

int main(int argc, char** argv) {
  RepoOptions options;
  // One clock reading serves the whole run, so every expiry worked out from options.now starts at
  // the same moment.
  options.now = static_cast<long long>(std::time(nullptr));
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return VXREPO_OK;
    } else if (argument == "--version") {
      std::printf("vxrepo (vxkit) %s\n", VXKIT_VERSION);
      return VXREPO_OK;
    } else if (argument == "--no-consistent-snapshot") {
      options.consistentSnapshot = false;
    } else if (argument == "--keys" || argument == "--scheme" || argument == "--minisign-key") {
      // The next argument is taken as the value whatever it looks like, even when it begins with
      // "--". A repeated option keeps its last value.
      if (!hasValue) return Usage((argument + " needs a value").c_str());
      std::string value = argv[++i];
      (argument == "--keys"     ? options.keys
       : argument == "--scheme" ? options.scheme
                                : options.minisignKey) = value;
    } else if (argument.compare(0, 2, "--") == 0 && argument.size() > 2) {
      // The value is only peeked at here; i moves past it once the option is known and its value
      // is accepted, so both messages can still name what was typed.
      bool valid = false;
      if (!hasValue || !RoleOption(argument, argv[i + 1], options, valid))
        return Usage(("unknown option " + argument).c_str());
      if (!valid) return Usage(("not a value for " + argument + ": " + argv[i + 1]).c_str());
      ++i;
    } else {
      words.push_back(argument);
    }
  }
  // Options may stand anywhere among the words, so the command and BASE are known only after the
  // whole line is read.
  if (words.size() < 2) return Usage(nullptr);
  const std::string& command = words[0];
  options.base = words[1];
  // verify is matched before the test for --keys because it signs nothing and runs without a key
  // directory.
  if (command == "verify" && words.size() == 2) return VerifyRepository(options);
  if (options.keys.empty()) return Usage("--keys DIR names the key directory");
  if (command == "init" && words.size() == 2) return InitRepository(options);
  if (command == "add" && words.size() == 4) return AddTargets(options, words[2], words[3]);
  if (command == "remove" && words.size() == 3) return RemoveTarget(options, words[2]);
  if (command == "refresh" && words.size() == 2) return RefreshRepository(options);
  if (command == "rotate" && words.size() == 3) return RotateRole(options, words[2]);
  if (command == "import" && words.size() == 2) return ImportRepository(options);
  // Each command is matched together with its exact number of words, so an unknown command and a
  // missing or extra word both end here.
  return Usage(nullptr);
}
