#include "internet/workers.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/fetch.h"
#include "internet/fetchrecord.h"
#include "internet/fileops.h"
#include "internet/listfile.h"
#include "internet/resources.h"
#include "internet/staging.h"
#include "internet/trustedrepository.h"
#include "internet/updatefit.h"
#include "internet/verify.h"
#include "platform/dos/file.h"
#include "platform/dos/thread.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/uniquename.h"
#include "platform/pm/controls.h"
#include "platform/pm/window.h"

static const char kLocalSeparator = '/';
static const char kRemoteSeparator = '/';

// Code of a download whose working directory names none, or whose files
// cannot be staged or moved into it.
static const LONG kLocalFileProblem = FTPLOCALFILE;

std::string UpdateRepositoryHost() { return KitSetting("UpdateRepositoryHost", "localhost"); }

std::string ListFilePath(const char* root, const char* version, const char* name) {
  std::string path = root ? root : "";
  if (!path.empty() && path.back() != kRemoteSeparator) path += kRemoteSeparator;
  if (version != nullptr && *version != '\0') {
    path += version;
    if (path.back() != kRemoteSeparator) path += kRemoteSeparator;
  }
  return path + name;
}

// Hands every entry of the local copy of a list file to deliver: 0, or -1
// when it cannot be opened or the calling worker was stopped meanwhile.
static LONG DeliverListFile(const std::string& copyName, LISTENTRYFN deliver, void* context) {
  FILE* copy = OpenStdioFile(copyName.c_str(), "r");
  if (copy == nullptr) return -1;
  char line[LIST_LINE_SIZE];
  LONG result = 0;
  while (ReadListLine(copy, line)) {
    if (DosThreadStopped()) {
      result = -1;
      break;
    }
    deliver(context, line);
  }
  std::fclose(copy);
  return result;
}

// The list file as a verified TUF target, read as the FTP copy is.
static LONG FetchTrustedListFile(const char* remote, LISTENTRYFN deliver, void* context,
                                 TrustedCause* cause) {
  std::string path = remote;
  std::string root = REPOSITORY_ROOT "/";
  if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
  std::string content;
  TrustedCause why;
  if (TrustedFetchListFile(path, content, why) != TRUSTED_OK) {
    if (cause != nullptr) *cause = why;
    return LIST_NOT_TRUSTED;
  }
  if (DosThreadStopped()) return -1;
  std::string copyName;
  FILE* created = CreateTempFile(copyName);
  if (created == nullptr) return -1;
  bool written = std::fwrite(content.data(), 1, content.size(), created) == content.size();
  written = std::fclose(created) == 0 && written;
  LONG result = written ? DeliverListFile(copyName, deliver, context) : -1;
  std::remove(copyName.c_str());
  return result;
}

LONG FetchListFile(const char* remote, LISTENTRYFN deliver, void* context, TrustedCause* cause) {
  if (TrustedUpdates()) return FetchTrustedListFile(remote, deliver, context, cause);
  HMODULE ftp = NULLHANDLE;
  PFNFTPGET ftpGet = EntryAs<PFNFTPGET>(LoadEntry("FTPAPI", "FTPGET", &ftp));
  std::string copyName;
  FILE* created = ftpGet ? CreateTempFile(copyName) : nullptr;
  LONG result = -1;
  if (created != nullptr) {
    std::fclose(created);
    std::string host = UpdateRepositoryHost();
    char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
    // The copy is read once and removed: it must be whole, never durable.
    DeferFtpSyncs(&ftp, true);
    int rc = ftpGet(host.c_str(), REPOSITORY_USER, password, nullptr, copyName.c_str(), remote, "w",
                    T_ASCII);
    DeferFtpSyncs(&ftp, false);
    delete[] password;
    if (rc != 0) {
      const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
      result = ftpErrno != nullptr && *ftpErrno != 0 ? *ftpErrno : rc;
    } else {
      result = DeliverListFile(copyName, deliver, context);
    }
    std::remove(copyName.c_str());
  }
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  return result;
}

typedef void (*DELIVERLINE)(HWND list, const char* line);

struct ListDelivery {
  DELIVERLINE deliver;
  HWND list;
};

static void DeliverToList(void* context, const char* line) {
  ListDelivery* delivery = static_cast<ListDelivery*>(context);
  delivery->deliver(delivery->list, line);
}

// The status line's text for a trusted fetch that failed with result, as
// the list workers (refused: the repository is not trusted) or the
// download (refused: the update is) see it.
static ULONG TrustedStatus(int result, bool download) {
  switch (result) {
    case TRUSTED_UNREACHABLE:
      return IDS_UNREACHABLE;
    case TRUSTED_MISSING:
      return IDS_INCOMPLETE;
    case TRUSTED_LOCAL:
      return IDS_LOCALFAILURE;
    case TRUSTED_LOCKED:
      return IDS_TRUSTLOCKED;
    default:
      return download ? IDS_REFUSED : IDS_NOTTRUSTED;
  }
}

// Posts msg with a copy of text as mp2 to dialog, unless the worker was
// stopped; the dialog deletes the copy.
static void PostText(HWND dialog, ULONG msg, MPARAM mp1, const std::string& text) {
  if (DosThreadStopped()) return;
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  if (!WinPostMsg(dialog, msg, mp1, MPFROMP(copy))) delete[] copy;
}

// Posts UM_WORKERCAUSE to dialog ahead of completion, unless the worker
// was stopped.
static void PostCause(HWND dialog, ULONG completion, ULONG statusId, const std::string& cause) {
  PostText(dialog, UM_WORKERCAUSE, MPFROM2SHORT(statusId, completion), cause);
}

// True when the list was fetched and read; false too when the worker was
// stopped meanwhile.  A trusted list that failed says why to dialog ahead
// of completion.
static bool FetchList(const char* remote, DELIVERLINE deliver, HWND list, HWND dialog,
                      ULONG completion) {
  ListDelivery delivery = {deliver, list};
  TrustedCause cause;
  LONG result = FetchListFile(remote, DeliverToList, &delivery, &cause);
  if (result == LIST_NOT_TRUSTED)
    PostCause(dialog, completion, TrustedStatus(cause.result, false), cause.text);
  return result == 0;
}

// A version entry goes on top of the combo box with its directory name as
// the item's handle.  The handle is posted only when the item was, so that
// it always names the item just inserted; a refused copy is released here.
static void DeliverVersion(HWND list, const char* line) {
  char word[LIST_LINE_SIZE];
  const char* shownText = nullptr;
  if (!SplitVersionLine(line, word, &shownText)) return;
  if (!WinPostMsg(list, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP(shownText))) return;
  size_t length = std::strlen(word);
  char* handle = new char[length + 1];
  std::memcpy(handle, word, length + 1);
  if (!WinPostMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(0), MPFROMP(handle))) delete[] handle;
}

static void DeliverUpdate(HWND list, const char* line) {
  WinPostMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(line));
}

void VersionListThread(ULONG_PTR argument) {
  ListRequest* request = reinterpret_cast<ListRequest*>(argument);
  std::string remote = ListFilePath(REPOSITORY_ROOT, nullptr, "VERSIONS.TXT");
  bool listed =
      FetchList(remote.c_str(), DeliverVersion, request->list, request->dialog, UM_VERSIONSLISTED);
  if (!DosThreadStopped())
    WinPostMsg(request->dialog, UM_VERSIONSLISTED, MPFROMLONG(listed ? 1 : 0), MPVOID);
  delete request;
}

void UpdateListThread(ULONG_PTR argument) {
  ListRequest* request = reinterpret_cast<ListRequest*>(argument);
  std::string remote = ListFilePath(REPOSITORY_ROOT, request->version.c_str(), "README.TXT");
  bool listed =
      FetchList(remote.c_str(), DeliverUpdate, request->list, request->dialog, UM_UPDATESLISTED);
  if (!DosThreadStopped())
    WinPostMsg(request->dialog, UM_UPDATESLISTED, MPFROMLONG(listed ? 1 : 0), MPVOID);
  delete request;
}

// True when text, its blanks removed, is empty.
static bool Blank(const char* text) { return text[std::strspn(text, " ")] == '\0'; }

// Creates the working directory under its name as typed when it does not
// exist, with every missing level.  An existing one is left as it is: what
// it holds is checked against the fetched update before anything moves.
// True when the directory was made here.
static bool PrepareWorkingDirectory(const char* directory) {
  APIRET rc = DosCreateDir(directory, nullptr);
  if (rc == ERROR_PATH_NOT_FOUND) {
    CreatePath(directory);
    return true;
  }
  return rc == NO_ERROR;
}

static bool IsDirectory(const char* path) {
  FILESTATUS3 status;
  return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR &&
         (status.attrFile & FILE_DIRECTORY) != 0;
}

// The code of a failed FetchDirectory: its result when that is an FTP error
// code already, else the service's FTPERRNO when it can be bound.
static LONG FetchFailureCode(LONG result, HMODULE* ftp) {
  if (result > 0) return result;
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", ftp));
  return ftpErrno != nullptr ? *ftpErrno : result;
}

// What the kit's last download of this process put into its working
// directory.  A later download into the same directory may replace those
// files (a second update fetched in one opening of the dialog); any other
// file there is the user's and refuses the update.
struct LastDownload {
  std::mutex lock;
  std::string directory;  // without a trailing separator
  std::vector<std::string> names;
};

static LastDownload& Last() {
  static LastDownload* last = new LastDownload;
  return *last;
}

static std::string WithoutSeparator(const char* directory) {
  std::string text = directory;
  while (text.size() > 1 && text.back() == kLocalSeparator) text.pop_back();
  return text;
}

// Why a download failed, when the status line names it: its text's
// string id (0: none) and the cause that fills it.
struct DownloadCause {
  ULONG statusId = 0;
  std::string text;
};

// Moves the verified update from staging into target.  True when it is
// there; else *code and cause say why, target being as it was.
static bool ApplyVerified(const Staging& staging, const char* target,
                          const std::vector<std::string>& fetched, LONG* code,
                          DownloadCause& cause) {
  std::vector<std::string> own;
  {
    LastDownload& last = Last();
    std::lock_guard<std::mutex> guard(last.lock);
    if (last.directory == WithoutSeparator(target)) own = last.names;
  }
  std::vector<std::string> names = StagedNames(staging);
  int applying = ApplyStaging(staging, target, fetched, own);
  if (applying == STAGING_APPLIED) {
    LastDownload& last = Last();
    std::lock_guard<std::mutex> guard(last.lock);
    last.directory = WithoutSeparator(target);
    last.names = names;
    *code = 0;
    return true;
  }
  if (applying == STAGING_REFUSED) {
    *code = DOWNLOAD_REFUSED;
    cause = {IDS_REFUSED, "the directory " + WithoutSeparator(target) +
                              " holds files or directories that are not part of the update"};
  } else {
    *code = kLocalFileProblem;
  }
  return false;
}

// Fetches the update into a staging directory beside target and, once it
// verifies, moves it into target.  True when the update is in target; else
// *code is the code to report (0 for a failure without one), target being
// as it was, and refusal says why when the update itself was refused.
static bool FetchVerifyAndApply(const char* target, const char* source, bool forCodeServer,
                                HMODULE* ftp, LONG* code, DownloadCause& cause,
                                UpdateRefusal& refusal) {
  Staging staging;
  *code = kLocalFileProblem;
  if (!CreateStaging(target, staging)) return false;
  bool applied = false;
  if (TrustedUpdates()) {
    // Every file is checked against the TUF metadata as it arrives: no
    // listing, no manifest of the update's own.
    std::string path = source;
    std::string root = REPOSITORY_ROOT "/";
    if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
    while (!path.empty() && path.back() == kRemoteSeparator) path.pop_back();
    std::vector<std::string> names;
    TrustedCause trusted;
    std::string misfit;
    if (int result = TrustedFetchUpdate(path, staging.files, names, trusted)) {
      // A transfer that failed is no refusal: the repository may answer
      // again, and nothing was found wrong with the update.
      *code = result == TRUSTED_UNREACHABLE || result == TRUSTED_MISSING ? DOWNLOAD_UNREACHABLE
              : result == TRUSTED_LOCAL || result == TRUSTED_LOCKED      ? kLocalFileProblem
                                                                         : DOWNLOAD_REFUSED;
      cause = {TrustedStatus(result, true), trusted.text};
      refusal = trusted.refusal;
    } else if (DosThreadStopped()) {
      *code = 0;
    } else if (!FetchedUpdateFits(staging.files, forCodeServer, false, misfit)) {
      *code = DOWNLOAD_REFUSED;
      cause = {IDS_REFUSED, misfit};
      refusal = ProductRefusal(misfit);
    } else {
      staging.filesSynced = true;  // each target was synced as it was kept
      applied = ApplyVerified(staging, target, StagedNames(staging), code, cause);
    }
    RemoveStaging(staging);
    return applied;
  }
  std::string host = UpdateRepositoryHost();
  char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
  FetchedHashes hashes;  // computed as the files arrived
  LONG result = FetchDirectory(host.c_str(), REPOSITORY_USER, password, nullptr,
                               staging.files.c_str(), source, &hashes);
  delete[] password;
  if (result != 0) {
    *code = FetchFailureCode(result, ftp);
  } else {
    std::vector<std::string> fetched = StagedNames(staging);
    std::string misfit, file;
    // Nothing fetched reaches the setup program unverified.
    if (int verified = VerifyFetchedUpdate(staging.files.c_str(), &file, &hashes)) {
      *code = DOWNLOAD_NOT_VERIFIED;
      refusal = VerifyRefusal(verified, file);
    } else if (!FetchedUpdateFits(staging.files, forCodeServer, false, misfit)) {
      *code = DOWNLOAD_REFUSED;
      cause = {IDS_REFUSED, misfit};
      refusal = ProductRefusal(misfit);
    } else {
      applied = ApplyVerified(staging, target, fetched, code, cause);
    }
  }
  RemoveStaging(staging);
  return applied;
}

void DownloadThread(ULONG_PTR argument) {
  DownloadRequest* request = reinterpret_cast<DownloadRequest*>(argument);
  request->updatePath[CCHMAXPATH - 1] = '\0';
  request->localDirectory[CCHMAXPATH - 1] = '\0';
  const char* slash = std::strrchr(request->updatePath, kRemoteSeparator);
  const char* updateName = slash ? slash + 1 : request->updatePath;

  LONG code = 0;
  bool fetched = false;
  DownloadCause cause;
  UpdateRefusal refusal;
  HMODULE ftp = NULLHANDLE;
  if (Blank(request->localDirectory)) {
    code = kLocalFileProblem;
  } else if (Blank(updateName)) {
    code = 0;
  } else {
    bool made = PrepareWorkingDirectory(request->localDirectory);
    char* target = JoinPath(request->localDirectory, nullptr, kLocalSeparator, nullptr);
    char* source = JoinPath(REPOSITORY_ROOT, request->updatePath, kRemoteSeparator, nullptr);
    if (IsDirectory(target))
      fetched =
          FetchVerifyAndApply(target, source, request->forCodeServer, &ftp, &code, cause, refusal);
    else
      code = kLocalFileProblem;
    // A directory made for a download that failed goes again.
    if (!fetched && made) DosDeleteDir(request->localDirectory);
    delete[] target;
    delete[] source;
  }
  if (!fetched && cause.statusId != 0)
    PostCause(request->dialog, UM_DOWNLOADDONE, cause.statusId, cause.text);
  // A refused update is recorded as vxfetch records it, unless the dialog
  // stopped the download: from then on nothing of it is seen.
  if (!fetched && !refusal.kind.empty() && !DosThreadStopped()) {
    RefusedFetch refused;
    refused.Program = "vxfix";
    refused.Update = request->updatePath;
    refused.Directory = request->localDirectory;
    refused.Status = RefusedFetchStatus(refusal);
    refused.Refusal = refusal;
    std::string records;
    if (!RecordRefusedFetch(refused, &records))
      PostText(request->dialog, UM_RECORDLOST, MPVOID, records);
  }
  if (!DosThreadStopped())
    WinPostMsg(request->dialog, UM_DOWNLOADDONE, MPFROMLONG(fetched ? 1 : 0), MPFROMLONG(code));
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  delete request;
}
