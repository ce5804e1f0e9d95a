// vxkit-tuf-client: the client-under-test command line of the TUF
// conformance suite on the kit's TUF library.
//
//   vxkit-tuf-client --metadata-dir DIR init ROOT
//   vxkit-tuf-client --metadata-dir DIR --metadata-url URL refresh
//   vxkit-tuf-client --metadata-dir DIR --metadata-url URL --target-name PATH
//                    --target-base-url URL --target-dir DIR download
//
// Exits 0 when the command succeeded fully, 1 otherwise (with the reason on
// standard error).  Trusted metadata stays in DIR under non-versioned
// names; a target is stored in its directory under its path with every
// byte but letters, digits and "-._~" percent-encoded, and is not fetched
// again while the file there matches the trusted length and hashes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/tuf/transport.h"
#include "platform/tuf/updater.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "vxkit-tuf-client: %s\n"
               "usage: vxkit-tuf-client --metadata-dir DIR init ROOT\n"
               "       vxkit-tuf-client --metadata-dir DIR --metadata-url URL refresh\n"
               "       vxkit-tuf-client --metadata-dir DIR --metadata-url URL --target-name PATH\n"
               "                        --target-base-url URL --target-dir DIR download\n",
               why);
  return 1;
}

int Failed(const TufError& error) {
  std::fprintf(stderr, "vxkit-tuf-client: %s\n", error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  std::string command, root;
  const char* const known[] = {"--metadata-dir", "--metadata-url", "--target-name",
                               "--target-base-url", "--target-dir"};
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    bool option = false;
    for (const char* name : known) {
      std::string prefix = std::string(name) + "=";
      if (arg == name && i + 1 < argc) {
        options[name] = argv[++i];
        option = true;
      } else if (arg.compare(0, prefix.size(), prefix) == 0) {
        options[name] = arg.substr(prefix.size());
        option = true;
      }
    }
    if (option) continue;
    if (command.empty()) {
      command = arg;
    } else if (command == "init" && root.empty()) {
      root = arg;
    } else {
      return Usage(("unexpected argument " + arg).c_str());
    }
  }
  if (!options.count("--metadata-dir")) return Usage("--metadata-dir is required");
  TufError error;
  if (command == "init") {
    if (root.empty()) return Usage("init needs the trusted root file");
    std::ifstream in(root, std::ios::binary);
    if (!in) return Usage(("cannot read " + root).c_str());
    std::ostringstream text;
    text << in.rdbuf();
    return TufInitState(options["--metadata-dir"], text.str(), error) ? Failed(error) : 0;
  }
  if (command != "refresh" && command != "download") return Usage("no command given");
  if (!options.count("--metadata-url")) return Usage("--metadata-url is required");
  TufClient client;
  client.config.stateDir = options["--metadata-dir"];
  client.config.metadataUrl = options["--metadata-url"];
  if (command == "refresh") return TufRefresh(client, error) ? Failed(error) : 0;
  for (const char* name : {"--target-name", "--target-base-url", "--target-dir"})
    if (!options.count(name)) return Usage((std::string(name) + " is required").c_str());
  client.config.targetsUrl = options["--target-base-url"];
  const std::string& name = options["--target-name"];
  if (TufRefresh(client, error)) return Failed(error);
  TufTargetFile file;
  if (TufFindTarget(client, name, file, error)) return Failed(error);
  std::string destination = options["--target-dir"] + "/" + TufPercentEncode(name, false);
  TufError stale;
  if (TufCheckLocalTarget(destination, file, stale) == TUF_OK) return 0;
  return TufDownloadTarget(client, name, file, destination, error) ? Failed(error) : 0;
}
