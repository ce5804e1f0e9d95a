#include "internet/fetch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/fileops.h"
#include "platform/dos/thread.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/uniquename.h"

static const char kLocalSeparator = '/';
static const char kRemoteSeparator = '/';

bool IsPlainListedName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':' || *c < 32 || *c == 127) return false;
  return true;
}

// The next white-space separated word of the listing, of any length.
static bool ReadWord(FILE* listing, std::string& word) {
  word.clear();
  int c;
  while ((c = std::fgetc(listing)) != EOF && std::isspace(c)) {
  }
  while (c != EOF && !std::isspace(c)) {
    word += static_cast<char>(c);
    c = std::fgetc(listing);
  }
  return !word.empty();
}

// The error of a failed call: the service's FTPERRNO when it is bound and
// set, else the call's own result.
static LONG FailureCode(const int* ftpErrno, int result) {
  if (ftpErrno != nullptr && *ftpErrno != 0) return *ftpErrno;
  return result;
}

// Most files one fetch transfers at once (FtpConnections), and how many
// by default: with 8 a fetch of many small files no longer waits on each
// file's commands one connection after another.
static const long kMostConnections = 16;
static const long kDefaultConnections = 8;
// How often a fetch that waits for its helpers looks whether it was stopped.
static const std::chrono::milliseconds kStopCheck(10);

// One listed file and the outcome of its transfer.
struct ListedFile {
  std::string word;
  LONG result = 0;     // of FTPGET
  LONG code = 0;       // its error code, when it failed
  int ftpErrno = 0;    // the FTPERRNO it left, when it failed
  int localError = 0;  // errno, when the local file failed
  std::string sha256;  // of the file written, when the service told it
  bool textRule = false;
};

// The files of one fetch and the threads that transfer them.  Names that
// differ only in case form one group, transferred in listing order by one
// thread, so that the later file replaces the earlier exactly as in a fetch
// of one file after another.
struct FetchWork {
  const char* host = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  const char* account = nullptr;
  const char* localDirectory = nullptr;
  const char* remoteDirectory = nullptr;
  std::vector<ListedFile> files;
  std::vector<std::vector<std::size_t>> groups;  // indexes into files
  std::mutex lock;
  std::condition_variable ended;  // a helper thread ended
  std::size_t nextGroup = 0;
  int helpersRunning = 0;
};

static std::string CaseKey(const std::string& word) {
  std::string key = word;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

static void GroupByName(FetchWork& work) {
  std::unordered_map<std::string, std::size_t> groupOf;
  for (std::size_t index = 0; index < work.files.size(); ++index) {
    auto [at, added] = groupOf.emplace(CaseKey(work.files[index].word), work.groups.size());
    if (added) work.groups.emplace_back();
    work.groups[at->second].push_back(index);
  }
}

// Transfers groups on the calling thread until none is left or the thread
// is stopped, through the caller's bindings.
static void TransferGroups(FetchWork& work, PFNFTPGET ftpGet, const int* ftpErrno,
                           const char* ftpSha256) {
  for (;;) {
    std::size_t group;
    {
      std::lock_guard<std::mutex> hold(work.lock);
      if (work.nextGroup == work.groups.size()) return;
      group = work.nextGroup++;
    }
    for (std::size_t index : work.groups[group]) {
      // A stopped worker writes no further file.
      if (DosThreadStopped()) return;
      ListedFile& file = work.files[index];
      char* local = JoinPath(work.localDirectory, file.word.c_str(), kLocalSeparator, nullptr);
      char* remote = JoinPath(work.remoteDirectory, file.word.c_str(), kRemoteSeparator, nullptr);
      bool text = IsTextFile(local);
      file.result = ftpGet(work.host, work.user, work.password, work.account, local, remote, "w",
                           text ? T_ASCII : T_BINARY);
      file.localError = errno;
      // The hash of a later name of the group replaces that of the earlier
      // file, as its content does; a failed transfer leaves both as they were.
      if (file.result == 0 && ftpSha256 != nullptr && *ftpSha256 != '\0') {
        file.sha256 = ftpSha256;
        file.textRule = text;
      }
      if (file.result != 0) {
        file.code = FailureCode(ftpErrno, file.result);
        file.ftpErrno = ftpErrno != nullptr ? *ftpErrno : 0;
      }
      delete[] local;
      delete[] remote;
    }
  }
}

// A helper of a fetch: binds the service for itself (its FTPERRNO is its
// own, and so is its connection) and transfers groups.
static void FetchHelperThread(ULONG_PTR argument) {
  FetchWork& work = *reinterpret_cast<FetchWork*>(argument);
  HMODULE ftp = NULLHANDLE;
  PFNFTPGET ftpGet = EntryAs<PFNFTPGET>(LoadEntry("FTPAPI", "FTPGET", &ftp));
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
  const char* ftpSha256 = reinterpret_cast<const char*>(LoadEntry("FTPAPI", "FTPSHA256", &ftp));
  DeferFtpSyncs(&ftp, true);
  if (ftpGet != nullptr) TransferGroups(work, ftpGet, ftpErrno, ftpSha256);
  DeferFtpSyncs(&ftp, false);
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  std::lock_guard<std::mutex> hold(work.lock);
  --work.helpersRunning;
  work.ended.notify_all();
}

// Transfers every listed file, on up to FtpConnections threads: with one,
// on the calling thread in listing order.  Helpers are stopped as soon as
// the calling thread is, and are all ended when this returns.
static void TransferAll(FetchWork& work, PFNFTPGET ftpGet, const int* ftpErrno,
                        const char* ftpSha256) {
  GroupByName(work);
  long wanted = KitSettingNumber("FtpConnections", kDefaultConnections, 1, kMostConnections);
  std::size_t helpers = std::min<std::size_t>(wanted, work.groups.size());
  if (helpers <= 1) {
    TransferGroups(work, ftpGet, ftpErrno, ftpSha256);
    return;
  }
  std::vector<TID> started;
  for (std::size_t i = 0; i < helpers; ++i) {
    TID tid = 0;
    std::lock_guard<std::mutex> hold(work.lock);
    if (DosCreateThread(&tid, FetchHelperThread, reinterpret_cast<ULONG_PTR>(&work), CREATE_READY,
                        0) != NO_ERROR)
      break;
    ++work.helpersRunning;
    started.push_back(tid);
  }
  // Without helpers the caller does the work itself.
  if (started.empty()) {
    TransferGroups(work, ftpGet, ftpErrno, ftpSha256);
    return;
  }
  std::unique_lock<std::mutex> hold(work.lock);
  bool stopped = false;
  while (work.helpersRunning > 0) {
    if (!stopped && DosThreadStopped()) {
      stopped = true;
      for (TID tid : started) DosKillThread(tid);
    }
    work.ended.wait_for(hold, kStopCheck);
  }
}

LONG FetchDirectory(const char* host, const char* user, const char* password, const char* account,
                    const char* localDirectory, const char* remoteDirectory,
                    FetchedHashes* hashes) {
  if (hashes != nullptr) hashes->clear();
  HMODULE ftp = NULLHANDLE;
  PFNFTPGET ftpGet = EntryAs<PFNFTPGET>(LoadEntry("FTPAPI", "FTPGET", &ftp));
  PFNFTPLS ftpLs = EntryAs<PFNFTPLS>(LoadEntry("FTPAPI", "FTPLS", &ftp));
  PFNFTPCD ftpCd = EntryAs<PFNFTPCD>(LoadEntry("FTPAPI", "FTPCD", &ftp));
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
  const char* ftpSha256 = reinterpret_cast<const char*>(LoadEntry("FTPAPI", "FTPSHA256", &ftp));
  std::string listingName;
  LONG result = -1;
  int localError = 0;

  FILE* created = nullptr;
  if (ftpGet && ftpLs && ftpCd) created = CreateTempFile(listingName);
  if (created != nullptr) {
    std::fclose(created);
    int rc = ftpCd(host, user, password, account, remoteDirectory);
    if (rc == 0) rc = ftpLs(host, user, password, account, listingName.c_str(), "*.*");
    localError = errno;
    if (rc != 0) {
      result = rc;
    } else if (FILE* listing = OpenStdioFile(listingName.c_str(), "r")) {
      FetchWork work;
      work.host = host;
      work.user = user;
      work.password = password;
      work.account = account;
      work.localDirectory = localDirectory;
      work.remoteDirectory = remoteDirectory;
      std::string word;
      while (ReadWord(listing, word))
        if (IsPlainListedName(word.c_str())) {
          ListedFile file;
          file.word = word;
          work.files.push_back(file);
        }
      // The files' syncs are the caller's, all at once (fetch.h).
      DeferFtpSyncs(&ftp, true);
      TransferAll(work, ftpGet, ftpErrno, ftpSha256);
      DeferFtpSyncs(&ftp, false);
      if (hashes != nullptr)
        for (const ListedFile& file : work.files)
          if (!file.sha256.empty()) (*hashes)[CaseKey(file.word)] = {file.sha256, file.textRule};
      // The outcome is that of the transfers one after another in listing
      // order: the latest failure's code, else the last result.
      // The caller's FTPERRNO too is what the latest failed transfer left.
      LONG error = 0;
      LONG last = 0;
      for (const ListedFile& file : work.files) {
        last = file.result;
        if (file.result == 0) continue;
        error = file.code;
        localError = file.localError;
        if (ftpErrno != nullptr && file.ftpErrno != 0) *const_cast<int*>(ftpErrno) = file.ftpErrno;
      }
      if (DosThreadStopped()) error = -1;
      std::fclose(listing);
      result = error != 0 ? error : last;
    }
  }

  bool localFailure = result != 0 && FailureCode(ftpErrno, result) == FTPLOCALFILE;
  if (!listingName.empty()) std::remove(listingName.c_str());
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  if (localFailure) errno = localError;
  return result;
}
