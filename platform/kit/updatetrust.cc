/*
 * Turns settings and the program's own location into the paths and URLs that update checking uses.
 * UpdateTrustRoot looks at the file system, while the other two functions just build strings and
 * create nothing.
 */
#include "platform/kit/updatetrust.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/kit/kitpath.h"
#include "platform/kit/settings.h"

// stat follows symbolic links, so a link to a regular file passes as well.
static bool RegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int UpdateTrustRoot(std::string& path) {
  path = KitSetting("UpdateTrustRoot", "");
  // On TRUST_ROOT_BAD path still holds the configured name; on TRUST_ROOT_NONE it is empty.
  if (!path.empty()) return RegularFile(path) ? TRUST_ROOT_FOUND : TRUST_ROOT_BAD;
  std::string prefix = KitPrefixOf(ExecutablePath());
  std::string shipped = prefix == "/usr"
                            ? "/etc/vxkit/update-root.json"
                            : (prefix == "/" ? "" : prefix) + "/etc/vxkit/update-root.json";
  if (!RegularFile(shipped)) return TRUST_ROOT_NONE;
  path = shipped;
  return TRUST_ROOT_FOUND;
}

std::string UpdateTrustStateDir(const std::string& repositoryUrl) {
  std::string state = KitSetting("UpdateTrustState", "");
  if (state.empty()) state = KitPath(KIT_STATEDIR) + "/trust";
  std::string name;
  for (unsigned char c : repositoryUrl)
    name += std::isalnum(c) || c == '.' || c == '-' ? static_cast<char>(c) : '_';
  return state + "/" + name;
}

bool RepositoryUrlsOf(const std::string& host, RepositoryUrls& urls) {
  // Cleared first, so a refused host leaves no URLs from an earlier call.
  urls = RepositoryUrls();
  std::string rest = host;
  std::string scheme = "ftp";
  size_t colon = host.find("://");
  if (colon != std::string::npos) {
    scheme = host.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest = host.substr(colon + 3);
  }
  if (scheme != "ftp" && scheme != "ftps" && scheme != "http" && scheme != "https") return false;
  urls.http = scheme == "http" || scheme == "https";
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // FTP repositories keep the fixed root; a base below it is HTTP's alone.
  if (authority.empty() || (!urls.http && slash != std::string::npos)) return false;
  for (unsigned char c : rest)
    if (c <= ' ' || c == 0x7F || c == '\\' || c == '?' || c == '#' || c == '@') return false;
  urls.base = scheme + "://" + rest;
  urls.metadata = urls.base + "/ps/products/vx2/metadata";
  urls.targets = urls.base + "/ps/products/vx2/fixes";
  return true;
}
