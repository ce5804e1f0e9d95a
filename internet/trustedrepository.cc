#include "internet/trustedrepository.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/ftpbinding.h"
#include "internet/workers.h"
#include "platform/kit/atomicfile.h"
#include "platform/kit/kitlock.h"
#include "platform/kit/settings.h"
#include "platform/kit/updatetrust.h"
#include "platform/tuf/truststate.h"
#include "platform/tuf/updater.h"

bool TrustedUpdates() {
  std::string path;
  return UpdateTrustRoot(path) != TRUST_ROOT_NONE;
}

// The refusal that a failed TUF check gives; an empty kind for a failure
// that refuses nothing (the transfer failed, a file is missing, a local
// fault).
static UpdateRefusal RefusalOf(const TufError& error) {
  static const struct {
    int code;
    const char* kind;
  } kinds[] = {{TUF_E_EXPIRED, REFUSAL_EXPIRED},   {TUF_E_ROLLBACK, REFUSAL_ROLLBACK},
               {TUF_E_VERSION, REFUSAL_VERSION},   {TUF_E_SIGNATURE, REFUSAL_SIGNATURE},
               {TUF_E_TOO_LONG, REFUSAL_TOO_LONG}, {TUF_E_HASH, REFUSAL_HASH},
               {TUF_E_FORMAT, REFUSAL_FORMAT},     {TUF_E_NO_TARGET, REFUSAL_NO_TARGET}};
  UpdateRefusal refusal;
  for (const auto& entry : kinds)
    if (entry.code == error.code) refusal.kind = entry.kind;
  if (refusal.kind.empty()) return refusal;
  refusal.role = error.role;
  refusal.detail = error.message;
  if (error.expires >= 0) refusal.expires = TufTimeText(error.expires);
  refusal.version = error.version;
  refusal.trusted = error.trusted;
  refusal.threshold = error.threshold;
  refusal.valid = error.valid;
  return refusal;
}

// The result of a failed TUF call, its words and facts into cause.
static int Failed(const TufError& error, TrustedCause& cause) {
  cause.text = error.message;
  cause.refusal = RefusalOf(error);
  switch (error.code) {
    case TUF_E_DOWNLOAD:
      return cause.result = TRUSTED_UNREACHABLE;
    case TUF_E_NOT_FOUND:
      return cause.result = TRUSTED_MISSING;
    case TUF_E_STATE:
    case TUF_E_KEY:
    case TUF_E_WRITE:
      return cause.result = TRUSTED_LOCAL;
    default:
      return cause.result = TRUSTED_REFUSED;
  }
}

// The threads of one process (the dialog's workers: a list worker that was
// stopped may still be refreshing when its successor starts) take turns
// here, without a bound: the flock alone would refuse a thread that meets
// another thread's hold as if another run held it.
static std::mutex& ProcessTurn() {
  static std::mutex turn;
  return turn;
}

// The trust state's lock, with this process's turn, for as long as the
// object lives.
struct TrustStateLock {
  std::unique_lock<std::mutex> turn{ProcessTurn()};
  KitLock lock;
  TrustStateLock() = default;
  TrustStateLock(const TrustStateLock&) = delete;
  TrustStateLock& operator=(const TrustStateLock&) = delete;
  ~TrustStateLock() { ReleaseKitLock(lock); }
};

// Takes the lock of the trust state at stateDir (made when absent, checked
// as the state is) for lock.
static int LockTrustState(const std::string& stateDir, KitLock& lock, TrustedCause& cause) {
  // The directory of every repository's state, as the package makes it.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(stateDir).parent_path(), ignored);
  TufState state;
  TufError error;
  if (TufStateOpen(state, stateDir, true, error) != TUF_OK) return Failed(error, cause);
  std::string why;
  if (TakeOwnDirectoryLock(state.dir, stateDir, TRUST_STATE_LOCK, KITLOCK_WAIT_SETTING, lock,
                           why) != KITLOCK_TAKEN) {
    cause.text = "the trust state cannot be updated now: " + why;
    return cause.result = TRUSTED_LOCKED;
  }
  return TRUSTED_OK;
}

// The client of the repository on UpdateRepositoryHost, refreshed, with
// the lock of its trust state in held: the caller lets go once it has
// loaded every targets role it needs.  While the trust state holds no root
// the refresh starts from the trust root, which enters the state only once
// the repository verified with it: a wrong root that the site corrects
// later is never left trusted.
static int OpenRefreshed(TufClient& client, TrustStateLock& held, TrustedCause& cause) {
  std::string rootPath;
  if (UpdateTrustRoot(rootPath) != TRUST_ROOT_FOUND) {
    cause.text = "UpdateTrustRoot names " + rootPath + ", which is not a file";
    return cause.result = TRUSTED_NO_ROOT;
  }
  std::string host = UpdateRepositoryHost();
  RepositoryUrls urls;
  if (!RepositoryUrlsOf(host, urls)) {
    cause.text = "UpdateRepositoryHost " + host + " names no repository";
    return cause.result = TRUSTED_NO_ROOT;
  }
  TufConfig& config = client.config;
  config.metadataUrl = urls.metadata;
  config.targetsUrl = urls.targets;
  config.stateDir = UpdateTrustStateDir(urls.base);
  config.transport.caFile = KitSetting("FtpCaFile", "");
  config.transport.pinnedPublicKey = KitSetting("FtpPinnedPublicKey", "");
  config.transport.connectSeconds = KitSettingNumber("FtpConnectTimeout", 30, 1, 86400);
  config.transport.stallSeconds = KitSettingNumber("FtpStallTimeout", 60, 1, 86400);
  if (!urls.http) {
    // The repository's FTP login, the same as every other FTP call makes.
    char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
    config.transport.ftpUser = REPOSITORY_USER;
    config.transport.ftpPassword = password;
    delete[] password;
  }
  if (int result = LockTrustState(config.stateDir, held.lock, cause)) return result;
  TufError error;
  std::string trustedRoot = config.stateDir + "/root.json";
  if (!std::ifstream(trustedRoot)) {
    std::ifstream in(rootPath, std::ios::binary);
    std::ostringstream root;
    root << in.rdbuf();
    if (!in || root.str().empty()) {
      cause.text = "the trust root " + rootPath +
                   " cannot be used: " + (in ? "it is empty" : "it cannot be read");
      return cause.result = TRUSTED_LOCAL;
    }
    config.initialRoot = root.str();
    config.initialRootName = rootPath;
  }
  if (TufRefresh(client, error) == TUF_OK) return TRUSTED_OK;
  int result = Failed(error, cause);
  if (result == TRUSTED_REFUSED && !config.initialRoot.empty() && !std::ifstream(trustedRoot))
    cause.text +=
        " (the trust root " + rootPath + " is not trusted until the repository verifies with it)";
  return result;
}

int TrustedFetchListFile(const std::string& path, std::string& content, TrustedCause& cause) {
  TufClient client;
  TufTargetFile file;
  TufError error;
  {
    TrustStateLock held;
    if (int result = OpenRefreshed(client, held, cause)) return result;
    // The search may load delegated roles into the trust state.
    if (TufFindTarget(client, path, file, error) != TUF_OK) return Failed(error, cause);
  }
  if (TufFetchTarget(client, path, file, content, error) != TUF_OK) return Failed(error, cause);
  return TRUSTED_OK;
}

int TrustedFetchUpdate(const std::string& updatePath, const std::string& directory,
                       std::vector<std::string>& names, TrustedCause& cause) {
  names.clear();
  TufClient client;
  std::vector<std::pair<std::string, TufTargetFile>> targets;
  TufError error;
  {
    TrustStateLock held;
    if (int result = OpenRefreshed(client, held, cause)) return result;
    // The list loads every delegated role into the trust state; the files
    // themselves are no part of it and are fetched without the lock.
    if (TufListTargets(client, targets, error, updatePath + "/") != TUF_OK)
      return Failed(error, cause);
  }
  std::string below = updatePath + "/";
  // Every file is synced before its rename; the directory once, after the last.
  AtomicBatch batch;
  for (const auto& [path, file] : targets) {
    if (path.compare(0, below.size(), below) != 0) continue;
    std::string name = path.substr(below.size());
    // An update is plain files; a deeper target is no file of it.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') continue;
    if (TufDownloadTargetBatched(client, path, file, directory + name, batch, error) != TUF_OK)
      return Failed(error, cause);
    names.push_back(name);
  }
  if (int failed = AtomicBatchSync(batch)) {
    cause.text = directory + " cannot be written: " + std::strerror(failed);
    return cause.result = TRUSTED_LOCAL;
  }
  if (names.empty()) {
    cause.text = "the repository's targets list no file of " + updatePath;
    return cause.result = TRUSTED_MISSING;
  }
  return TRUSTED_OK;
}
