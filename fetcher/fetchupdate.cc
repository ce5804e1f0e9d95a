#include "fetcher/fetchupdate.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/ftpbinding.h"
#include "internet/fetch.h"
#include "internet/fileops.h"
#include "internet/listfile.h"
#include "internet/updatefit.h"
#include "internet/verify.h"
#include "internet/workers.h"

namespace fs = std::filesystem;

bool IsRepositoryName(const char* name) {
  return name != nullptr && *name != '\0' && std::strchr(name, ' ') == nullptr &&
         IsPlainListedName(name);
}

// The words of an FTP error code, as the dialogs show them.
static std::string FtpCause(LONG code) {
  if (code == -1) return "the FTP service could not be used";
  char* text = FtpErrorMessage(code, VXFIX_FTP_STRINGS);
  std::string cause = text;
  delete[] text;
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

static const char* VerifyCause(int result) {
  switch (result) {
    case VERIFY_UNSIGNED:
      return "it is not signed (SHA256SUMS.minisig is missing) and AllowUnsignedUpdates is not set";
    case VERIFY_BAD_SIGNATURE:
      return "its signature does not verify with UpdatePublicKey";
    case VERIFY_BAD_MANIFEST:
      return "its SHA256SUMS is missing or not in the format of sha256sum";
    case VERIFY_UNLISTED:
      return "a fetched file is not listed in its SHA256SUMS";
    case VERIFY_MISSING:
      return "a file listed in its SHA256SUMS did not arrive";
    case VERIFY_MISMATCH:
      return "a file does not have the SHA-256 that its SHA256SUMS lists";
    default:
      return "it could not be verified";
  }
}

// Removes everything fetched into directory, and directory itself when it
// was made for this fetch.
static void Discard(const fs::path& directory, bool made) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored))
    fs::remove_all(entry.path(), ignored);
  if (made) fs::remove(directory, ignored);
}

int FetchUpdate(const char* version, const char* update, const char* directory, bool verbose,
                bool allowOlder, FILE* out) {
  if (!IsRepositoryName(version) || !IsRepositoryName(update)) {
    std::fprintf(stderr, "vxfetch: a version and an update are one word each, without / \\ :\n");
    return FETCH_USAGE;
  }
  fs::path target(directory);
  std::error_code error;
  bool made = false;
  fs::file_status status = fs::symlink_status(target, error);
  if (fs::is_directory(status)) {
    if (!fs::is_empty(target, error)) {
      std::fprintf(stderr, "vxfetch: %s is not empty: give a new or empty directory\n", directory);
      return FETCH_BAD_TARGET;
    }
  } else if (fs::exists(status)) {
    std::fprintf(stderr, "vxfetch: %s is not a directory\n", directory);
    return FETCH_BAD_TARGET;
  } else {
    fs::create_directories(target, error);
    if (error || !fs::is_directory(target)) {
      std::fprintf(stderr, "vxfetch: cannot create %s: %s\n", directory,
                   error ? error.message().c_str() : "not a directory");
      return FETCH_BAD_TARGET;
    }
    made = true;
  }

  std::string local = target.string();
  if (local.back() != '/') local += '/';
  std::string remote = ListFilePath(REPOSITORY_ROOT, version, update);
  std::string host = UpdateRepositoryHost();
  char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
  LONG result = FetchDirectory(host.c_str(), REPOSITORY_USER, password, nullptr, local.c_str(),
                               remote.c_str());
  delete[] password;
  LONG code = result == 0 ? 0 : FailureCode(result);
  LogOff();
  if (result != 0) {
    Discard(target, made);
    std::fprintf(stderr, "vxfetch: cannot fetch %s from %s: %s\n", remote.c_str(), host.c_str(),
                 FtpCause(code).c_str());
    return FETCH_FAILED;
  }
  if (fs::is_empty(target, error)) {
    Discard(target, made);
    std::fprintf(stderr, "vxfetch: %s on %s holds no file\n", remote.c_str(), host.c_str());
    return FETCH_FAILED;
  }
  int verified = VerifyFetchedUpdate(local.c_str());
  if (verified != VERIFY_OK) {
    Discard(target, made);
    std::fprintf(stderr, "vxfetch: the update %s/%s was refused: %s\n", version, update,
                 VerifyCause(verified));
    return FETCH_NOT_VERIFIED;
  }
  std::string cause;
  if (!FetchedUpdateFits(local, false, allowOlder, cause)) {
    Discard(target, made);
    std::fprintf(stderr, "vxfetch: the update %s/%s was refused: %s\n", version, update,
                 cause.c_str());
    return FETCH_NOT_FITTING;
  }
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
  LONG result = FetchListFile(remote.c_str(), PrintEntry, &listing);
  LogOff();
  if (result != 0) {
    std::fprintf(stderr, "vxfetch: cannot fetch %s from %s: %s\n", remote.c_str(),
                 UpdateRepositoryHost().c_str(), FtpCause(result).c_str());
    return FETCH_FAILED;
  }
  return FETCH_OK;
}
