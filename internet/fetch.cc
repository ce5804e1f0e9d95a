#include "internet/fetch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/fileops.h"
#include "platform/dos/thread.h"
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

LONG FetchDirectory(const char* host, const char* user, const char* password, const char* account,
                    const char* localDirectory, const char* remoteDirectory) {
  HMODULE ftp = NULLHANDLE;
  PFNFTPGET ftpGet = EntryAs<PFNFTPGET>(LoadEntry("FTPAPI", "FTPGET", &ftp));
  PFNFTPLS ftpLs = EntryAs<PFNFTPLS>(LoadEntry("FTPAPI", "FTPLS", &ftp));
  PFNFTPCD ftpCd = EntryAs<PFNFTPCD>(LoadEntry("FTPAPI", "FTPCD", &ftp));
  const int* ftpErrno = reinterpret_cast<const int*>(LoadEntry("FTPAPI", "FTPERRNO", &ftp));
  std::string listingName;
  LONG result = -1;

  FILE* created = nullptr;
  if (ftpGet && ftpLs && ftpCd) created = CreateTempFile(listingName);
  if (created != nullptr) {
    std::fclose(created);
    int rc = ftpCd(host, user, password, account, remoteDirectory);
    if (rc == 0) rc = ftpLs(host, user, password, account, listingName.c_str(), "*.*");
    if (rc != 0) {
      result = rc;
    } else if (FILE* listing = OpenStdioFile(listingName.c_str(), "r")) {
      LONG error = 0;
      LONG last = 0;
      std::string word;
      while (ReadWord(listing, word)) {
        if (!IsPlainListedName(word.c_str())) continue;
        // A stopped worker writes no further file.
        if (DosThreadStopped()) {
          error = -1;
          break;
        }
        char* local = JoinPath(localDirectory, word.c_str(), kLocalSeparator, nullptr);
        char* remote = JoinPath(remoteDirectory, word.c_str(), kRemoteSeparator, nullptr);
        last = ftpGet(host, user, password, account, local, remote, "w",
                      IsTextFile(local) ? T_ASCII : T_BINARY);
        if (last != 0) error = FailureCode(ftpErrno, last);
        delete[] local;
        delete[] remote;
      }
      std::fclose(listing);
      result = error != 0 ? error : last;
    }
  }

  if (!listingName.empty()) std::remove(listingName.c_str());
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  return result;
}
