// The FTP service's entry points, exported by name from libftpapi.so.  Each
// checks its arguments before anything is sent, runs one transfer on the
// calling thread's connection, and reports a failure through FTPERRNO.

#include "outside/ftpapi/ftpapi.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "outside/ftpapi/connections.h"
#include "outside/ftpapi/ftpsettings.h"
#include "outside/ftpapi/ftpurl.h"
#include "outside/ftpapi/listedsizes.h"
#include "outside/ftpapi/localnames.h"
#include "outside/ftpapi/localtarget.h"
#include "outside/ftpapi/transfer.h"
#include "platform/kit/crypto.h"
#include "platform/kit/nameresolve.h"

extern "C" {
__attribute__((visibility("default"))) thread_local int FTPERRNO = 0;
__attribute__((visibility("default"))) thread_local char FTPSHA256[65] = "";
__attribute__((visibility("default"))) thread_local int FTPDEFERSYNC = 0;
}
static_assert(sizeof FTPSHA256 == SHA256_HEX_SIZE);

// The exports are exactly the types the programs bind.
static_assert(std::is_same_v<decltype(&FTPPING), PFNFTPPING>);
static_assert(std::is_same_v<decltype(&FTPCD), PFNFTPCD>);
static_assert(std::is_same_v<decltype(&FTPLS), PFNFTPLS>);
static_assert(std::is_same_v<decltype(&FTPGET), PFNFTPGET>);
static_assert(std::is_same_v<decltype(&FTPPUT), PFNFTPPUT>);
static_assert(std::is_same_v<decltype(&FTPLOGOFF), PFNFTPLOGOFF>);

static int Fail(int code) {
  FTPERRNO = code;
  return -1;
}

// A local file that could not be written: FTPLOCALFILE, and its error,
// which the export hands on in errno once everything of the call is
// released (the release may itself change errno).
static thread_local int tLocalError = 0;
static int FailLocal(int error) {
  tLocalError = error != 0 ? error : EIO;
  return Fail(FTPLOCALFILE);
}
// The directories this thread downloaded into since their last sync.  A
// download's data is synced before FTPGET returns (unless FTPDEFERSYNC
// leaves that to the caller) and it replaces its target whole, so a power
// loss leaves the old file or the new; the names
// are synced once for many files, when the thread calls FTPLOGOFF or ends,
// instead of once per file (a fetch of many small files paid for a
// directory sync each).
struct DownloadBatch {
  AtomicBatch batch;
  ~DownloadBatch() { AtomicBatchSync(batch); }
};
static thread_local DownloadBatch tDownloads;

static int WithLocalError(int result) {
  if (result != 0 && FTPERRNO == FTPLOCALFILE && tLocalError != 0) errno = tLocalError;
  tLocalError = 0;
  return result;
}

FTPAPI_EXPORT int FTPPING(const char* host, int len, unsigned long* addr) {
  if (ThreadStopped()) return Fail(FTPABORT);
  unsigned long generation = gLogOffGeneration.load();
  FtpHost parsed;
  if (!ParseFtpHost(host, parsed) || parsed.name.front() == '[') return Fail(FTPHOST);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(parsed.name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return Fail(FTPHOST);
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  if (addr) *addr = address.sin_addr.s_addr;
  address.sin_port = htons((uint16_t)parsed.port);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(FTPSOCKET);
  int code = FTPCONNECT;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    code = 0;
  } else if (errno == EINPROGRESS) {
    auto deadline = Clock::now() + std::chrono::seconds(ReadFtpSettings().connectSeconds);
    // Short waits, so that a log-off or a stop ends the ping at once.
    while (Clock::now() < deadline) {
      if (gLogOffGeneration.load() != generation || ThreadStopped()) {
        code = FTPABORT;
        break;
      }
      pollfd wait{fd, POLLOUT, 0};
      int ready = poll(&wait, 1, 100);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) code = 0;
        break;
      }
    }
  }
  close(fd);
  return code == 0 ? 0 : Fail(code);
}

FTPAPI_EXPORT int FTPCD(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* dir) {
  if (ThreadStopped()) return Fail(FTPABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (dir == nullptr || *dir == '\0' || HasControlChars(dir)) return Fail(FTPCOMMAND);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  std::string directory = ResolveServerPath(held.connection->directory, dir);
  CURL* curl = Prepare(*held.connection, target, DirectoryUrl(target.host, directory), call);
  if (curl == nullptr) return Fail(FTPSOCKET);
  // No transfer: libcurl changes into the directory and stops.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  int code = End(held, call, Perform(*held.connection, curl, call));
  if (code != 0) return Fail(code);
  held.connection->directory = directory;
  return 0;
}

// Asks the long listing of directory on the connection of the name list
// that names holds, so that the downloads of the files it names send no
// SIZE (listedsizes.h).  A LIST that fails or is not of the Unix form only
// leaves the sizes unknown; a stop that comes meanwhile stops names too.
static void ListSizes(Held& held, const Target& target, const std::string& directory, Call& names) {
  Call call;
  call.generation = names.generation;
  call.collect = true;
  CURL* curl = Prepare(*held.connection, target, DirectoryUrl(target.host, directory), call);
  if (curl == nullptr) return;
  int code = Perform(*held.connection, curl, call);
  if (call.stopped) names.stopped = true;
  if (code == 0) RememberListedSizes(target.login, directory, call.collected, names.emitted);
}

static int ListNames(const char* host, const char* user, const char* passwd, const char* acct,
                     const char* local, const char* pattern) {
  if (ThreadStopped()) return Fail(FTPABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (HasControlChars(pattern)) return Fail(FTPCOMMAND);
  if (local == nullptr || *local == '\0') return Fail(FTPLOCALFILE);
  // A pattern may name a directory in front of its last "/".
  std::string wanted = pattern ? pattern : "";
  std::string subdirectory;
  std::size_t slash = wanted.rfind('/');
  if (slash != std::string::npos) {
    subdirectory = wanted.substr(0, slash + 1);
    wanted.erase(0, slash + 1);
  }
  LocalTarget output;
  std::string localName;
  if (!ResolveName(local, localName)) return Fail(FTPLOCALFILE);
  if (!output.Open(localName, false)) return FailLocal(output.error);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  call.out = output.file;
  call.listing = true;
  call.pattern = wanted;
  std::string directory = held.connection->directory;
  if (!subdirectory.empty()) directory = ResolveServerPath(directory, subdirectory);
  CURL* curl = Prepare(*held.connection, target, DirectoryUrl(target.host, directory), call);
  if (curl == nullptr) return Fail(FTPSOCKET);
  curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
  call.keepNames = true;
  int code = Perform(*held.connection, curl, call);
  held.connection->lastType = 0;  // a listing goes in ASCII type
  if (code == 0 && !call.line.empty() && !EmitName(call)) code = FTPLOCALFILE;
  if (code == 0 && !call.emitted.empty()) {
    ListSizes(held, target, directory, call);
    if (call.stopped) code = FTPABORT;
  }
  code = End(held, call, code);
  if (code == FTPLOCALFILE) {
    output.Discard();
    return FailLocal(call.localError);
  }
  if (code != 0) return Fail(code);
  if (!output.Commit(&tDownloads.batch)) return FailLocal(output.error);
  return 0;
}

static int GetFile(const char* host, const char* user, const char* passwd, const char* acct,
                   const char* local, const char* remote, const char* mode, int transfertype) {
  if (ThreadStopped()) return Fail(FTPABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (remote == nullptr || *remote == '\0' || HasControlChars(remote)) return Fail(FTPCOMMAND);
  if (transfertype != T_ASCII && transfertype != T_BINARY) return Fail(FTPCOMMAND);
  std::string openMode = mode ? mode : "";
  bool append = !openMode.empty() && openMode[0] == 'a';
  if (openMode.empty() || (openMode[0] != 'w' && !append)) return Fail(FTPLOCALFILE);
  if (local == nullptr || *local == '\0') return Fail(FTPLOCALFILE);
  LocalTarget output;
  std::string localName;
  if (!ResolveDownloadName(local, localName)) return Fail(FTPLOCALFILE);
  // A download whose sync is owed lands where nothing relies on it yet: a
  // new file there takes one directory change, not a temporary's two.
  if (!output.Open(localName, append, FTPDEFERSYNC != 0)) return FailLocal(output.error);
  NoteDownloadChange(localName, false);
  // Received chunks are large: each goes to the file in one write.
  setvbuf(output.file, nullptr, _IONBF, 0);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  call.out = output.file;
  if (!append) call.writeback.fd = fileno(output.file);
  call.ascii = transfertype == T_ASCII;
  // What is appended to is not all of the file: only a replaced file is
  // hashed.
  if (!append) Sha256Begin(call.hash, call.ascii);
  std::string path = ResolveServerPath(held.connection->directory, remote);
  CURL* curl = Prepare(*held.connection, target, FileUrl(target.host, path), call);
  if (curl == nullptr) return Fail(FTPSOCKET);
  // The type is set by a command of its own, so that libcurl passes the
  // data through unchanged and the line ends are converted here.
  curl_slist* commands = TypeCommands(*held.connection, transfertype);
  // libcurl would stop reading at the size SIZE gives and call a longer
  // file complete; it reads to the end of the data instead, and the size
  // is asked here (in the directory libcurl changed into, by the name it
  // retrieves) so that more or fewer bytes than announced fail the
  // transfer.  The size that a listing of the directory gave stands for
  // the server's answer, checked the same way, and saves the command.  The
  // size of a file in ASCII is not its size on the server's disk, and some
  // servers refuse SIZE in ASCII: it is not asked then.  A server without
  // SIZE ("*": its refusal is passed over) is not checked.
  curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  long long listed = 0;
  bool sizeListed = TakeListedSize(target.login, path, listed);
  if (!call.ascii && sizeListed) {
    call.announced = listed;
  } else if (!call.ascii) {
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    commands = curl_slist_append(commands, ("*SIZE " + name).c_str());
    call.sizeAsked = true;
  }
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, commands);
  int code = Perform(*held.connection, curl, call);
  held.connection->lastType = code == 0 ? transfertype : 0;
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, nullptr);
  curl_slist_free_all(commands);
  if (code == 0 && call.ascii) {
    std::string rest;
    FinishConversion(call.toLf, rest);
    if (!WriteOut(call, rest.data(), rest.size())) code = FTPLOCALFILE;
  }
  code = End(held, call, code);
  if (code == FTPLOCALFILE) {
    output.Discard();
    return FailLocal(call.localError);
  }
  if (code != 0) return Fail(code);
  if (StopRequested(call)) return Fail(FTPABORT);
  char hash[SHA256_HEX_SIZE];
  bool hashed = Sha256End(call.hash, hash);
  tDownloads.batch.deferFileSyncs = FTPDEFERSYNC != 0;
  bool committed = output.Commit(&tDownloads.batch);
  tDownloads.batch.deferFileSyncs = false;
  if (!committed) return FailLocal(output.error);
  NoteDownloadChange(localName, true);
  if (hashed) std::memcpy(FTPSHA256, hash, sizeof hash);
  return 0;
}

FTPAPI_EXPORT int FTPLS(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* local, const char* pattern) {
  return WithLocalError(ListNames(host, user, passwd, acct, local, pattern));
}

FTPAPI_EXPORT int FTPGET(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, const char* mode,
                         int transfertype) {
  FTPSHA256[0] = '\0';
  return WithLocalError(GetFile(host, user, passwd, acct, local, remote, mode, transfertype));
}

FTPAPI_EXPORT int FTPPUT(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, int transfertype) {
  if (ThreadStopped()) return Fail(FTPABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (remote == nullptr || *remote == '\0' || HasControlChars(remote)) return Fail(FTPCOMMAND);
  if (transfertype != T_ASCII && transfertype != T_BINARY) return Fail(FTPCOMMAND);
  if (local == nullptr || *local == '\0') return Fail(FTPLOCALFILE);
  // Local names are matched as the kit's own file calls match them, without
  // regard to case where the name does not exist as given.
  std::string localName;
  if (!ResolveName(local, localName)) return Fail(FTPLOCALFILE);
  struct stat info;
  if (stat(localName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Fail(FTPLOCALFILE);
  FILE* in = std::fopen(localName.c_str(), "rb");
  if (in == nullptr) return Fail(FTPLOCALFILE);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) {
    std::fclose(in);
    return Fail(code);
  }
  call.in = in;
  call.ascii = transfertype == T_ASCII;
  std::string path = ResolveServerPath(held.connection->directory, remote);
  CURL* curl = Prepare(*held.connection, target, FileUrl(target.host, path), call);
  if (curl == nullptr) {
    std::fclose(in);
    return Fail(FTPSOCKET);
  }
  PrepareUpload(curl, call);
  if (!call.ascii) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)info.st_size);
  curl_slist* commands = TypeCommands(*held.connection, transfertype);
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, commands);
  int code = Perform(*held.connection, curl, call);
  held.connection->lastType = code == 0 ? transfertype : 0;
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, nullptr);
  curl_slist_free_all(commands);
  std::fclose(in);
  code = End(held, call, code);
  return code == 0 ? 0 : Fail(code);
}

FTPAPI_EXPORT int FTPLOGOFF(void) {
  AtomicBatchSync(tDownloads.batch);
  ForgetListedSizes();
  LogOffAll();
  return 0;
}
