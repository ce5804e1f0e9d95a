// Benchmark driver: one FetchDirectory of a remote update directory into a
// local directory, as the download worker makes it, with the anonymous
// user and the kit's password, and the files' sync.
//
//   fetchbench HOST[:PORT] LOCAL-DIRECTORY REMOTE-DIRECTORY
//
// Exit status 0 when every file was fetched; the result is printed.
#include <cstdio>
#include <string>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/fetch.h"
#include "platform/kit/atomicfile.h"
#include "platform/pm/resource.h"

const PROGRAMRESOURCES ProgramResources = {nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fetchbench HOST[:PORT] LOCAL-DIRECTORY REMOTE-DIRECTORY\n");
    return 2;
  }
  char* local = JoinPath(argv[2], nullptr, '/', nullptr);
  char* password = MakeAnonymousPassword(PasswordLocalPart().c_str());
  LONG result = FetchDirectory(argv[1], "anonymous", password, nullptr, local, argv[3]);
  // Durable, as the download worker makes the files before it uses them.
  if (result == 0 && SyncDirectoryFiles(argv[2]) != 0) result = FTPLOCALFILE;
  HMODULE ftp = NULLHANDLE;
  if (PFN logoff = LoadEntry("FTPAPI", "FTPLOGOFF", &ftp)) EntryAs<PFNFTPLOGOFF>(logoff)();
  if (ftp != NULLHANDLE) DosFreeModule(ftp);
  delete[] password;
  delete[] local;
  if (result != 0) std::fprintf(stderr, "fetchbench: FetchDirectory gave %ld\n", (long)result);
  return result == 0 ? 0 : 1;
}
