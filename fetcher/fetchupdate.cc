#include "fetcher/fetchupdate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/fetch.h"
#include "internet/fileops.h"
#include "internet/listfile.h"
#include "internet/staging.h"
#include "internet/trustedrepository.h"
#include "internet/updatefit.h"
#include "internet/verify.h"
#include "internet/workers.h"
#include "platform/kit/endsignals.h"
#include "platform/kit/settings.h"
#include "platform/kit/uniquename.h"

namespace fs = std::filesystem;

bool IsRepositoryName(const char* name) {
  return name != nullptr && *name != '\0' && std::strchr(name, ' ') == nullptr &&
         IsPlainListedName(name);
}

// The words of an FTP error code, as the dialogs show them, with what the
// setting in question may have to do with it.
static std::string FtpCause(LONG code) {
  if (code == -1) return "the FTP service could not be used";
  char* text = FtpErrorMessage(code, VXFIX_FTP_STRINGS);
  std::string cause = text;
  delete[] text;
  std::string host = UpdateRepositoryHost();
  // The repository's login is anonymous: a refusal is most often a server
  // that takes no login without TLS.
  if (code == FTPLOGIN && host.rfind("ftps://", 0) != 0)
    cause += " (if the server requires TLS, write UpdateRepositoryHost as ftps://" + host + ")";
  if (code == FTPCERTIFICATE && !KitSetting("FtpPinnedPublicKey", "").empty())
    cause += " (or its public key is not the one FtpPinnedPublicKey pins)";
  return cause;
}

// The code of a failed FetchDirectory: its result when that is an FTP error
// code, else the service's FTPERRNO when it gives one.
static LONG FailureCode(LONG result) {
  if (result > 0) return result;
  HMODULE ftp = NULLHANDLE;
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
  LONG code = ftpErrno != nullptr && *ftpErrno != 0 ? *ftpErrno : result;
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  return code;
}

static void LogOff() {
  HMODULE ftp = NULLHANDLE;
  if (PFNFTPLOGOFF logOff = EntryAs<PFNFTPLOGOFF>(LoadEntry("FTPAPI", "FTPLOGOFF", &ftp))) logOff();
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
}

// Whether the repository has the update directory remote: false only when
// changing into it is refused.
static bool RepositoryHas(const std::string& host, const char* password,
                          const std::string& remote) {
  HMODULE ftp = NULLHANDLE;
  PFNFTPCD ftpCd = EntryAs<PFNFTPCD>(LoadEntry("FTPAPI", "FTPCD", &ftp));
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
  bool refused = ftpCd != nullptr &&
                 ftpCd(host.c_str(), REPOSITORY_USER, password, nullptr, remote.c_str()) != 0 &&
                 ftpErrno != nullptr && *ftpErrno == FTPCOMMAND;
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  return !refused;
}

// Ends a fetch that failed: the staging directory goes, with it everything
// fetched and the listing's temporary file.
static int Abandon(Staging& staging, int status) {
  SetEndSignalDirectory("");
  RemoveStaging(staging);
  SetTempDirectory("");
  return status;
}

// Begins a run in a staging directory of its own: created by make, removed
// when a signal ends the run, and the place of the run's temporary files.
template <typename Make>
static bool BeginStaging(Staging& staging, Make make) {
  if (!make(staging)) return false;
  SetEndSignalDirectory(staging.root);
  SetTempDirectory(staging.root);
  return true;
}

// The fetch of an update signed with minisign: every listed file of the
// update directory, then its SHA256SUMS checked with UpdatePublicKey.
// FETCH_OK, or the status of the failure, said on standard error.
static int FetchSigned(const char* version, const char* update, const char* directory,
                       Staging& staging, UpdateRefusal& refusal) {
  std::string remote = ListFilePath(REPOSITORY_ROOT, version, update);
  std::string host = UpdateRepositoryHost();
  char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
  // Each file is hashed as it arrives, so that its check reads nothing.
  FetchedHashes hashes;
  LONG result = FetchDirectory(host.c_str(), REPOSITORY_USER, password, nullptr,
                               staging.files.c_str(), remote.c_str(), &hashes);
  int localError = errno;
  LONG code = result == 0 ? 0 : FailureCode(result);
  bool missing = code == FTPCOMMAND && !RepositoryHas(host, password, remote);
  delete[] password;
  LogOff();
  if (code == FTPLOCALFILE) {
    std::fprintf(stderr, "vxfetch: cannot write the update beside %s: %s%s\n", directory,
                 std::strerror(localError),
                 localError == ENOSPC ? " (the disk is full: make room and fetch again)" : "");
    return FETCH_LOCAL_WRITE;
  }
  if (missing) {
    std::fprintf(stderr, "vxfetch: %s holds no update %s/%s (no directory %s)\n", host.c_str(),
                 version, update, remote.c_str());
    return FETCH_FAILED;
  }
  if (code == FTPCOMMAND && StagedNames(staging).empty()) {
    std::fprintf(stderr,
                 "vxfetch: %s did not list or send the files of %s (an FTP command was refused): "
                 "try again later\n",
                 host.c_str(), remote.c_str());
    return FETCH_FAILED;
  }
  if (result != 0) {
    std::fprintf(stderr, "vxfetch: cannot fetch %s from %s: %s\n", remote.c_str(), host.c_str(),
                 FtpCause(code).c_str());
    return FETCH_FAILED;
  }
  if (StagedNames(staging).empty()) {
    std::fprintf(stderr, "vxfetch: %s on %s holds no file\n", remote.c_str(), host.c_str());
    return FETCH_FAILED;
  }
  std::string file;
  int verified = VerifyFetchedUpdate(staging.files.c_str(), &file, &hashes);
  if (verified != VERIFY_OK) {
    refusal = VerifyRefusal(verified, file);
    std::fprintf(stderr, "vxfetch: the update %s/%s was refused: %s\n", version, update,
                 refusal.detail.c_str());
    return FETCH_NOT_VERIFIED;
  }
  return FETCH_OK;
}

// Says on standard error why the trusted fetch of path failed, as a
// transfer, a missing file, a local fault or a refusal; the status.
static int TrustedFetchFailed(const std::string& path, const TrustedCause& cause) {
  std::string host = UpdateRepositoryHost();
  switch (cause.result) {
    case TRUSTED_UNREACHABLE:
    case TRUSTED_MISSING:  // the cause says whether the server or the metadata lacks it
      std::fprintf(stderr, "vxfetch: cannot fetch the update %s from %s: %s\n", path.c_str(),
                   host.c_str(), cause.text.c_str());
      return FETCH_FAILED;
    case TRUSTED_LOCAL:
      std::fprintf(stderr, "vxfetch: cannot check or keep the update %s here: %s\n", path.c_str(),
                   cause.text.c_str());
      return FETCH_LOCAL_WRITE;
    case TRUSTED_LOCKED:
      std::fprintf(stderr, "vxfetch: cannot fetch the update %s now: %s\n", path.c_str(),
                   cause.text.c_str());
      return FETCH_LOCKED;
    default:
      std::fprintf(stderr, "vxfetch: the update %s was refused: %s\n", path.c_str(),
                   cause.text.c_str());
      return FETCH_NOT_VERIFIED;
  }
}

int FetchUpdate(const char* version, const char* update, const char* directory, bool verbose,
                bool allowOlder, FILE* out, UpdateRefusal* refusal) {
  UpdateRefusal unused;
  UpdateRefusal& refused = refusal != nullptr ? *refusal : unused;
  refused = UpdateRefusal();
  if (!IsRepositoryName(version) || !IsRepositoryName(update)) {
    std::fprintf(stderr, "vxfetch: a version and an update are one word each, without / \\ :\n");
    return FETCH_USAGE;
  }
  fs::path target(directory);
  std::error_code error;
  fs::file_status status = fs::symlink_status(target, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    std::fprintf(stderr, "vxfetch: %s is not a directory\n", directory);
    return FETCH_BAD_TARGET;
  }
  if (!fs::exists(status)) {
    // Only the levels above: the directory itself appears when the whole
    // update is there to put in it.
    std::string named = directory;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    fs::path parent = fs::path(named).parent_path();
    error.clear();
    if (!parent.empty()) fs::create_directories(parent, error);
    if (error || (!parent.empty() && !fs::is_directory(parent))) {
      std::fprintf(stderr, "vxfetch: cannot create %s: %s\n", directory,
                   error ? error.message().c_str() : "not a directory");
      return FETCH_BAD_TARGET;
    }
  }

  // The update is fetched into a staging directory beside the target and
  // checked there; nothing of it is in the target before it verified.
  Staging staging;
  if (!BeginStaging(staging, [&](Staging& s) { return CreateStaging(directory, s); })) {
    std::fprintf(stderr, "vxfetch: cannot create a staging directory beside %s: %s\n", directory,
                 std::strerror(errno));
    return FETCH_LOCAL_WRITE;
  }
  // Checked once the staging directory is made, which first removed what
  // killed runs left beside the target.
  if (fs::is_directory(status) && !fs::is_empty(target, error)) {
    std::fprintf(stderr, "vxfetch: %s is not empty: give a new or empty directory\n", directory);
    return Abandon(staging, FETCH_BAD_TARGET);
  }
  if (TrustedUpdates()) {
    // Every file is a verified TUF target, checked as it arrives.
    std::vector<std::string> names;
    std::string path = std::string(version) + "/" + update;
    TrustedCause cause;
    if (TrustedFetchUpdate(path, staging.files, names, cause) != TRUSTED_OK) {
      refused = cause.refusal;
      return Abandon(staging, TrustedFetchFailed(path, cause));
    }
    staging.filesSynced = true;  // each target was synced as it was kept
  } else if (int status = FetchSigned(version, update, directory, staging, refused)) {
    return Abandon(staging, status);
  }
  std::string cause;
  if (!FetchedUpdateFits(staging.files, false, allowOlder, cause)) {
    refused = ProductRefusal(cause);
    std::fprintf(stderr, "vxfetch: the update %s/%s was refused: %s\n", version, update,
                 cause.c_str());
    return Abandon(staging, FETCH_NOT_FITTING);
  }
  // A signal now waits until the update is in place or still staged.
  HoldEndSignals();
  int placed = PutStagingInPlace(staging, directory);
  ReleaseEndSignals();
  if (placed != 0) {
    if (placed == ENOTEMPTY)
      std::fprintf(stderr, "vxfetch: %s is no longer empty: nothing was put in it\n", directory);
    else
      std::fprintf(stderr, "vxfetch: cannot put the update in place as %s: %s\n", directory,
                   std::strerror(placed));
    return Abandon(staging, placed == ENOTEMPTY ? FETCH_BAD_TARGET : FETCH_LOCAL_WRITE);
  }
  Abandon(staging, FETCH_OK);
  if (verbose) {
    for (const auto& entry : fs::directory_iterator(target, error))
      if (entry.is_regular_file(error))
        std::fprintf(out, "%s %ju\n", entry.path().filename().c_str(),
                     static_cast<uintmax_t>(entry.file_size(error)));
  }
  return FETCH_OK;
}

struct Listing {
  bool versions;
  FILE* out;
};

static void PrintEntry(void* context, const char* line) {
  Listing* listing = static_cast<Listing*>(context);
  if (!listing->versions) {
    std::fprintf(listing->out, "%s\n", line);
    return;
  }
  char word[LIST_LINE_SIZE];
  const char* shownText = nullptr;
  if (!SplitVersionLine(line, word, &shownText)) return;
  if (*shownText != '\0')
    std::fprintf(listing->out, "%s %s\n", word, shownText);
  else
    std::fprintf(listing->out, "%s\n", word);
}

int ListRepository(const char* version, FILE* out) {
  if (version != nullptr && !IsRepositoryName(version)) {
    std::fprintf(stderr, "vxfetch: a version is one word, without / \\ :\n");
    return FETCH_USAGE;
  }
  std::string remote =
      ListFilePath(REPOSITORY_ROOT, version, version ? "README.TXT" : "VERSIONS.TXT");
  Listing listing = {version == nullptr, out};
  // The listing's temporary file lives in a staging directory of its own
  // in the temporary directory, so that it goes when the run is ended.
  const char* temporary = std::getenv("TMPDIR");
  std::string where = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  Staging staging;
  if (!BeginStaging(staging, [&](Staging& s) { return CreateStagingIn(where, s); })) {
    std::fprintf(stderr, "vxfetch: cannot create a directory for the listing in %s: %s\n",
                 where.c_str(), std::strerror(errno));
    return FETCH_LOCAL_WRITE;
  }
  TrustedCause cause;
  LONG result = FetchListFile(remote.c_str(), PrintEntry, &listing, &cause);
  LogOff();
  Abandon(staging, FETCH_OK);
  if (result == LIST_NOT_TRUSTED) {
    std::string host = UpdateRepositoryHost();
    if (cause.result == TRUSTED_UNREACHABLE || cause.result == TRUSTED_MISSING)
      std::fprintf(stderr, "vxfetch: cannot fetch %s from %s: %s\n", remote.c_str(), host.c_str(),
                   cause.text.c_str());
    else if (cause.result == TRUSTED_LOCAL)
      std::fprintf(stderr, "vxfetch: cannot check the list %s here: %s\n", remote.c_str(),
                   cause.text.c_str());
    else if (cause.result == TRUSTED_LOCKED)
      std::fprintf(stderr, "vxfetch: cannot fetch the list %s now: %s\n", remote.c_str(),
                   cause.text.c_str());
    else
      std::fprintf(stderr, "vxfetch: the list %s was refused: %s\n", remote.c_str(),
                   cause.text.c_str());
    if (cause.result == TRUSTED_LOCKED) return FETCH_LOCKED;
    return cause.result == TRUSTED_LOCAL ? FETCH_LOCAL_WRITE : FETCH_FAILED;
  }
  if (result != 0) {
    std::fprintf(stderr, "vxfetch: cannot fetch %s from %s: %s\n", remote.c_str(),
                 UpdateRepositoryHost().c_str(), FtpCause(result).c_str());
    return FETCH_FAILED;
  }
  return FETCH_OK;
}
