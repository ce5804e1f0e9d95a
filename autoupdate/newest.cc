#include "autoupdate/newest.h"

#include <cstdio>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/fetch.h"
#include "internet/listfile.h"
#include "internet/trustedrepository.h"
#include "internet/workers.h"
#include "platform/kit/packagefit.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/uniquename.h"

namespace {

struct Words {
  std::vector<std::string> names;
};

void CollectWord(void* context, const char* line) {
  Words* words = static_cast<Words*>(context);
  char word[LIST_LINE_SIZE];
  const char* rest = nullptr;
  if (SplitVersionLine(line, word, &rest) && IsPlainListedName(word)) words->names.push_back(word);
}

// The header of one update's BUNDLE.LST, fetched as text into a temporary
// file of this run.  False when it cannot be fetched or does not begin
// with "*".  With a trust root it is the verified target, read from any
// repository the host form names (HTTPS too).
bool FetchHeader(const std::string& remoteDirectory, BundleHeader* header, TrustedCause& cause) {
  if (TrustedUpdates()) {
    std::string path = remoteDirectory;
    std::string root = REPOSITORY_ROOT "/";
    if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
    std::string content;
    if (TrustedFetchListFile(path + "/BUNDLE.LST", content, cause) != TRUSTED_OK) return false;
    std::string line = content.substr(0, content.find_first_of("\r\n"));
    return ParseBundleHeader(line.c_str(), header);
  }
  HMODULE ftp = NULLHANDLE;
  PFNFTPGET ftpGet = EntryAs<PFNFTPGET>(LoadEntry("FTPAPI", "FTPGET", &ftp));
  std::string copyName;
  FILE* created = ftpGet ? CreateTempFile(copyName) : nullptr;
  bool read = false;
  if (created != nullptr) {
    std::fclose(created);
    std::string host = UpdateRepositoryHost();
    char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
    // Repositories spell the name either way; FTP servers match it exactly.
    for (const char* name : {"BUNDLE.LST", "bundle.lst"}) {
      std::string remote = remoteDirectory + "/" + name;
      if (ftpGet(host.c_str(), REPOSITORY_USER, password, nullptr, copyName.c_str(), remote.c_str(),
                 "w", T_ASCII) != 0)
        continue;
      if (FILE* copy = OpenStdioFile(copyName.c_str(), "r")) {
        char line[BUNDLE_HEADER_LENGTH + 2] = "";
        if (std::fgets(line, sizeof line, copy) != nullptr) read = ParseBundleHeader(line, header);
        std::fclose(copy);
      }
      break;
    }
    delete[] password;
    std::remove(copyName.c_str());
  }
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  return read;
}

// The result of a walk cut short because the trust state is held by
// another run: LIST_NOT_TRUSTED with the cause in *cause.
long Locked(const TrustedCause& why, TrustedCause* cause) {
  if (cause != nullptr) *cause = why;
  return LIST_NOT_TRUSTED;
}

}  // namespace

long FindNewestUpdate(const BundleHeader& product, const std::string& line, UpdateChoice* best,
                      bool* found, bool verbose, TrustedCause* cause) {
  *found = false;
  Words versions;
  std::string versionList = ListFilePath(REPOSITORY_ROOT, nullptr, "VERSIONS.TXT");
  if (LONG result = FetchListFile(versionList.c_str(), CollectWord, &versions, cause))
    return result;
  for (const std::string& version : versions.names) {
    Words updates;
    std::string updateList = ListFilePath(REPOSITORY_ROOT, version.c_str(), "README.TXT");
    // The repository answered: a version without a list of its own is
    // passed over, not taken as a repository that cannot be read.
    TrustedCause why;
    if (FetchListFile(updateList.c_str(), CollectWord, &updates, &why) != 0) {
      // Another run's hold on the trust state says nothing of the version:
      // passing it over could leave the newest update unseen.
      if (why.result == TRUSTED_LOCKED) return Locked(why, cause);
      std::fprintf(stderr, "vxauto: version %s passed over: its README.TXT cannot be fetched\n",
                   version.c_str());
      continue;
    }
    for (const std::string& update : updates.names) {
      std::string remote = ListFilePath(REPOSITORY_ROOT, version.c_str(), update.c_str());
      BundleHeader header;
      why = TrustedCause();
      if (!FetchHeader(remote, &header, why)) {
        if (why.result == TRUSTED_LOCKED) return Locked(why, cause);
        std::fprintf(stderr, "vxauto: %s/%s passed over: its BUNDLE.LST header cannot be read\n",
                     version.c_str(), update.c_str());
        continue;
      }
      std::string reason;
      if (!IsUpdateFor(header, product, line, reason)) {
        if (verbose)
          std::fprintf(stderr, "vxauto: %s/%s passed over: %s\n", version.c_str(), update.c_str(),
                       reason.c_str());
        continue;
      }
      if (*found && CompareBundleLevels(header, best->Header) <= 0) continue;
      *best = UpdateChoice{version, update, header};
      *found = true;
    }
  }
  return 0;
}
