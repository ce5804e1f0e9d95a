// Where the kit's trust in its update repository comes from: the root
// metadata the site installed (setting UpdateTrustRoot), the directory of
// trusted metadata per repository (UpdateTrustState), and the URLs of the
// repository's TUF metadata and target files on UpdateRepositoryHost.
// With a trust root every Internet update passes TUF; without one the
// minisign rule of SHA256SUMS stays.
#pragma once

#include <string>

// Results of UpdateTrustRoot.
#define TRUST_ROOT_NONE 0   // no trust root: updates are checked by their minisign signature
#define TRUST_ROOT_FOUND 1  // path names the trust root
#define TRUST_ROOT_BAD 2    // UpdateTrustRoot names a file that is not there or not a regular file

// The trust root: the setting UpdateTrustRoot when it is set and not empty
// (it must then name a regular file: a site that asked for TUF never falls
// back to minisign), else etc/vxkit/update-root.json below the kit's prefix
// (/etc/vxkit/update-root.json for /usr) when that file exists.
int UpdateTrustRoot(std::string& path);

// The trust state of the repository at repositoryUrl: a directory of its
// own below UpdateTrustState (default var/lib/vxkit/trust below the
// prefix, /var/lib/vxkit/trust for /usr), named after the URL with every
// character but letters, digits, "." and "-" made "_".
std::string UpdateTrustStateDir(const std::string& repositoryUrl);

// The repository on host (the setting UpdateRepositoryHost's forms: "host",
// "host:port" and "ftps://host[:port]" for FTP, "https://host[:port][/base]"
// and "http://host[:port][/base]"): its base URL and the URLs of its TUF
// metadata (BASE/ps/products/vx2/metadata) and target files
// (BASE/ps/products/vx2/fixes).  False for a form it does not have.
struct RepositoryUrls {
  std::string base;      // "ftp://host:port", "https://host/base"
  std::string metadata;  // base + "/ps/products/vx2/metadata"
  std::string targets;   // base + "/ps/products/vx2/fixes"
  bool http = false;     // http:// or https://: served only with TUF metadata
};
bool RepositoryUrlsOf(const std::string& host, RepositoryUrls& urls);
