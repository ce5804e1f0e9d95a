// FTP client operations over libcurl.  Every call runs one libcurl transfer
// on the calling thread's connection for its host and login, streams data
// between the server and a local file, and maps libcurl's result onto the
// FTP error codes.  A call fails at once with FTPERR_ABORT when FTPLOGOFF
// ran since it started or the host program says its thread is stopped.

#include "outside/ftpapi/ftpapi.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "outside/ftpapi/connections.h"
#include "outside/ftpapi/ftpsettings.h"
#include "outside/ftpapi/ftpurl.h"
#include "outside/ftpapi/lineends.h"
#include "outside/ftpapi/namematch.h"
#include "platform/kit/nameresolve.h"

extern "C" {
__attribute__((visibility("default"))) thread_local int FTPERRNO = 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// The host program's cooperative stop, when it exports one.
typedef int (*PFNSTOPPED)(void);

PFNSTOPPED StoppedProbe() {
  static PFNSTOPPED probe = reinterpret_cast<PFNSTOPPED>(dlsym(RTLD_DEFAULT, "VxThreadStopped"));
  return probe;
}

bool ThreadStopped() {
  PFNSTOPPED probe = StoppedProbe();
  return probe != nullptr && probe() != 0;
}

int Fail(int code) {
  FTPERRNO = code;
  return -1;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one call shares with libcurl's callbacks.
struct Call {
  unsigned long generation = 0;  // log-off generation at the start
  long stallSeconds = 60;
  bool stopped = false;      // FTPLOGOFF or the thread's stop
  bool stalled = false;      // nothing moved for stallSeconds
  bool greeted = false;      // the server has answered
  bool localFailed = false;  // the local file could not be read or written
  Clock::time_point lastActivity;
  curl_off_t lastBytes = -1;

  // Receiving into a local file.
  FILE* out = nullptr;
  bool ascii = false;
  CrLfToLf toLf;
  // Receiving a name list: names filtered by pattern, one a line.
  bool listing = false;
  std::string pattern;
  std::string line;
  bool lineTooLong = false;
  // Sending a local file.
  FILE* in = nullptr;
  LfToCrLf toCrLf;
  std::string pending;
  std::size_t pendingAt = 0;
};

bool StopRequested(Call& call) {
  if (gLogOffGeneration.load() != call.generation || ThreadStopped()) call.stopped = true;
  return call.stopped;
}

int OnProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  Call& call = *static_cast<Call*>(data);
  if (StopRequested(call)) return 1;
  Clock::time_point now = Clock::now();
  if (downloaded + uploaded != call.lastBytes) {
    call.lastBytes = downloaded + uploaded;
    call.lastActivity = now;
  }
  if (call.greeted && now - call.lastActivity >= std::chrono::seconds(call.stallSeconds)) {
    call.stalled = true;
    return 1;
  }
  return 0;
}

// Server replies count as activity: a slow but answering server is not
// stalled while it works through commands.
size_t OnReply(char* text, size_t size, size_t count, void* data) {
  Call& call = *static_cast<Call*>(data);
  call.greeted = true;
  call.lastActivity = Clock::now();
  return size * count;
}

bool WriteOut(Call& call, const char* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, call.out) != size) {
    call.localFailed = true;
    return false;
  }
  return true;
}

constexpr std::size_t kLongestName = 4096;

bool EmitName(Call& call) {
  std::string name;
  name.swap(call.line);
  bool tooLong = call.lineTooLong;
  call.lineTooLong = false;
  if (!name.empty() && name.back() == '\r') name.pop_back();
  // A name cut short would be another name: an overlong one is left out.
  if (tooLong || name.empty() || !NameMatches(name, call.pattern)) return true;
  name.push_back('\n');
  return WriteOut(call, name.data(), name.size());
}

size_t OnData(char* data, size_t size, size_t count, void* context) {
  Call& call = *static_cast<Call*>(context);
  std::size_t total = size * count;
  if (StopRequested(call)) return 0;
  if (call.listing) {
    for (std::size_t i = 0; i < total; ++i) {
      if (data[i] == '\n') {
        if (!EmitName(call)) return 0;
      } else if (call.line.size() < kLongestName) {
        call.line.push_back(data[i]);
      } else {
        call.lineTooLong = true;
      }
    }
    return total;
  }
  if (call.ascii) {
    std::string converted;
    ConvertChunk(call.toLf, data, total, converted);
    return WriteOut(call, converted.data(), converted.size()) ? total : 0;
  }
  return WriteOut(call, data, total) ? total : 0;
}

size_t OnSend(char* buffer, size_t size, size_t count, void* context) {
  Call& call = *static_cast<Call*>(context);
  std::size_t room = size * count;
  if (StopRequested(call)) return CURL_READFUNC_ABORT;
  if (!call.ascii) {
    std::size_t got = std::fread(buffer, 1, room, call.in);
    if (got == 0 && std::ferror(call.in)) {
      call.localFailed = true;
      return CURL_READFUNC_ABORT;
    }
    return got;
  }
  while (call.pendingAt == call.pending.size()) {
    char chunk[16384];
    std::size_t got = std::fread(chunk, 1, sizeof chunk, call.in);
    if (got == 0) {
      if (std::ferror(call.in)) {
        call.localFailed = true;
        return CURL_READFUNC_ABORT;
      }
      return 0;
    }
    call.pending.clear();
    call.pendingAt = 0;
    ConvertChunk(call.toCrLf, chunk, got, call.pending);
  }
  std::size_t give = std::min(room, call.pending.size() - call.pendingAt);
  std::memcpy(buffer, call.pending.data() + call.pendingAt, give);
  call.pendingAt += give;
  return give;
}

int MapResult(CURLcode result, const Call& call) {
  if (call.stopped || call.stalled) return FTPERR_ABORT;
  if (call.localFailed) return FTPERR_LOCALFILE;
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FTPERR_SERVICE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FTPERR_HOST;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return FTPERR_SOCKET;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FTPERR_CONNECT;
    case CURLE_LOGIN_DENIED:
      return FTPERR_LOGIN;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
      return FTPERR_DATACONN;
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
      // Before the server has said anything, the connection never came up.
      return call.greeted ? FTPERR_ABORT : FTPERR_CONNECT;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
      return FTPERR_LOCALFILE;
    default:
      return call.greeted ? FTPERR_COMMAND : FTPERR_CONNECT;
  }
}

// Arguments every operation takes, checked before anything is sent.
struct Target {
  FtpHost host;
  std::string login;
  const char* user = "anonymous";
  const char* password = "";
  const char* account = nullptr;
};

int CheckLogin(const char* host, const char* user, const char* passwd, const char* acct,
               Target& target) {
  if (!ParseFtpHost(host, target.host)) return FTPERR_HOST;
  if (HasControlChars(user) || HasControlChars(passwd) || HasControlChars(acct))
    return FTPERR_LOGIN;
  if (user && *user) target.user = user;
  if (passwd) target.password = passwd;
  if (acct && *acct) target.account = acct;
  target.login = std::string(host) + '\n' + target.user + '\n' + target.password + '\n' +
                 (target.account ? target.account : "");
  return 0;
}

// Sets up the connection's handle for one transfer of url.
CURL* Prepare(Connection& connection, const Target& target, const std::string& url, Call& call) {
  if (connection.curl == nullptr) connection.curl = curl_easy_init();
  CURL* curl = connection.curl;
  if (curl == nullptr) return nullptr;
  // Reset keeps the live connection and forgets every option of the last call.
  curl_easy_reset(curl);
  FtpTimeouts timeouts = ReadFtpTimeouts();
  call.stallSeconds = timeouts.stallSeconds;
  call.lastActivity = Clock::now();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERNAME, target.user);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, target.password);
  if (target.account) curl_easy_setopt(curl, CURLOPT_FTP_ACCOUNT, target.account);
  if (target.host.tls) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, (long)CURLFTPMETHOD_SINGLECWD);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &call);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnReply);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &call);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
  return curl;
}

// Runs the prepared transfer; 0 or an FTP error code.
// The connection's multi handle drives the transfer.  libcurl here can miss
// that a reused FTP connection has become ready and then sleeps out a whole
// one-second wait, once every few files; each wait is therefore capped at
// 2 ms, which costs nothing while data flows.
static CURLcode Drive(Connection& connection, CURL* curl) {
  if (connection.multi == nullptr) connection.multi = curl_multi_init();
  if (connection.multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(connection.multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  bool finished = false;
  int running = 1;
  while (!finished) {
    if (curl_multi_perform(connection.multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(connection.multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
        result = message->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    if (curl_multi_poll(connection.multi, nullptr, 0, 2, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(connection.multi, curl);
  return result;
}

int Perform(Connection& connection, CURL* curl, Call& call) {
  CURLcode result = Drive(connection, curl);
  if (result == CURLE_OK && !StopRequested(call) && !call.localFailed) return 0;
  return MapResult(result, call);
}

// The call's connection, held from construction to destruction.
struct Held {
  Connection* connection = nullptr;
  bool close = false;
  ~Held() {
    if (connection) ReleaseConnection(connection, close);
  }
};

// A local file written beside its target and renamed onto it only when
// complete, so that a failure leaves the target as it was.
struct LocalTarget {
  std::string target;
  std::string temporary;
  FILE* file = nullptr;

  ~LocalTarget() { Discard(); }

  void Discard() {
    if (file) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) unlink(temporary.c_str());
    temporary.clear();
  }

  bool Open(const std::string& path, bool append) {
    target = path;
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return false;
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return false;
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      char suffix[64];
      std::snprintf(suffix, sizeof suffix, ".part-%d-%u-%lx", (int)getpid(), counter.fetch_add(1),
                    (unsigned long)Clock::now().time_since_epoch().count() & 0xffffff);
      temporary = directory + "." + base + suffix;
      // Mode 0666 less the umask, as a file the caller created itself.
      fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      temporary.clear();
      return false;
    }
    if (stat(path.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);
    file = fdopen(fd, "wb");
    if (file == nullptr) {
      close(fd);
      Discard();
      return false;
    }
    if (append) {
      if (FILE* old = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got;
        bool ok = true;
        while (ok && (got = std::fread(buffer, 1, sizeof buffer, old)) > 0)
          ok = std::fwrite(buffer, 1, got, file) == got;
        ok = ok && !std::ferror(old);
        std::fclose(old);
        if (!ok) {
          Discard();
          return false;
        }
      }
    }
    return true;
  }

  bool Commit() {
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
      temporary.clear();
      return true;
    }
    Discard();
    return false;
  }
};

// Begins a call on its connection.  0 or an error code.
int Begin(const Target& target, Held& held, Call& call) {
  InitCurlOnce();
  held.connection = AcquireConnection(target.login, &call.generation);
  if (held.connection == nullptr) return FTPERR_SOCKET;
  return 0;
}

// Ends a call: a connection that was stopped is not kept.
int End(Held& held, Call& call, int code) {
  if (call.stopped) held.close = true;
  return code;
}

std::string TypeCommand(int transfertype) {
  return transfertype == FTPTYPE_ASCII ? "TYPE A" : "TYPE I";
}

// The TYPE command a transfer sends by itself; none for an image transfer
// on a connection whose last transfer was an image one too (libcurl then
// knows the type is set and sends none either, and on a new connection it
// sets image type itself), which saves a round trip per file.
curl_slist* TypeCommands(const Connection& connection, int transfertype) {
  if (transfertype == FTPTYPE_IMAGE && connection.lastType == FTPTYPE_IMAGE) return nullptr;
  return curl_slist_append(nullptr, TypeCommand(transfertype).c_str());
}

}  // namespace

FTPAPI_EXPORT int FTPPING(const char* host, int len, unsigned long* addr) {
  if (ThreadStopped()) return Fail(FTPERR_ABORT);
  unsigned long generation = gLogOffGeneration.load();
  FtpHost parsed;
  if (!ParseFtpHost(host, parsed) || parsed.name.front() == '[') return Fail(FTPERR_HOST);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(parsed.name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return Fail(FTPERR_HOST);
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  if (addr) *addr = address.sin_addr.s_addr;
  address.sin_port = htons((uint16_t)parsed.port);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(FTPERR_SOCKET);
  int code = FTPERR_CONNECT;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    code = 0;
  } else if (errno == EINPROGRESS) {
    auto deadline = Clock::now() + std::chrono::seconds(ReadFtpTimeouts().connectSeconds);
    // Short waits, so that a log-off or a stop ends the ping at once.
    while (Clock::now() < deadline) {
      if (gLogOffGeneration.load() != generation || ThreadStopped()) {
        code = FTPERR_ABORT;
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
  if (ThreadStopped()) return Fail(FTPERR_ABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (dir == nullptr || *dir == '\0' || HasControlChars(dir)) return Fail(FTPERR_COMMAND);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  std::string directory = ResolveServerPath(held.connection->directory, dir);
  CURL* curl = Prepare(*held.connection, target, DirectoryUrl(target.host, directory), call);
  if (curl == nullptr) return Fail(FTPERR_SOCKET);
  // No transfer: libcurl changes into the directory and stops.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  int code = End(held, call, Perform(*held.connection, curl, call));
  if (code != 0) return Fail(code);
  held.connection->directory = directory;
  return 0;
}

FTPAPI_EXPORT int FTPLS(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* local, const char* pattern) {
  if (ThreadStopped()) return Fail(FTPERR_ABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (HasControlChars(pattern)) return Fail(FTPERR_COMMAND);
  if (local == nullptr || *local == '\0') return Fail(FTPERR_LOCALFILE);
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
  if (!ResolveName(local, localName)) return Fail(FTPERR_LOCALFILE);
  if (!output.Open(localName, false)) return Fail(FTPERR_LOCALFILE);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  call.out = output.file;
  call.listing = true;
  call.pattern = wanted;
  std::string directory = held.connection->directory;
  if (!subdirectory.empty()) directory = ResolveServerPath(directory, subdirectory);
  CURL* curl = Prepare(*held.connection, target, DirectoryUrl(target.host, directory), call);
  if (curl == nullptr) return Fail(FTPERR_SOCKET);
  curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
  int code = Perform(*held.connection, curl, call);
  held.connection->lastType = 0;  // a listing goes in ASCII type
  if (code == 0 && !call.line.empty() && !EmitName(call)) code = FTPERR_LOCALFILE;
  code = End(held, call, code);
  if (code != 0) return Fail(code);
  if (!output.Commit()) return Fail(FTPERR_LOCALFILE);
  return 0;
}

FTPAPI_EXPORT int FTPGET(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, const char* mode,
                         int transfertype) {
  if (ThreadStopped()) return Fail(FTPERR_ABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (remote == nullptr || *remote == '\0' || HasControlChars(remote)) return Fail(FTPERR_COMMAND);
  if (transfertype != FTPTYPE_ASCII && transfertype != FTPTYPE_IMAGE) return Fail(FTPERR_COMMAND);
  std::string openMode = mode ? mode : "";
  bool append = !openMode.empty() && openMode[0] == 'a';
  if (openMode.empty() || (openMode[0] != 'w' && !append)) return Fail(FTPERR_LOCALFILE);
  if (local == nullptr || *local == '\0') return Fail(FTPERR_LOCALFILE);
  LocalTarget output;
  std::string localName;
  if (!ResolveName(local, localName)) return Fail(FTPERR_LOCALFILE);
  if (!output.Open(localName, append)) return Fail(FTPERR_LOCALFILE);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) return Fail(code);
  call.out = output.file;
  call.ascii = transfertype == FTPTYPE_ASCII;
  std::string path = ResolveServerPath(held.connection->directory, remote);
  CURL* curl = Prepare(*held.connection, target, FileUrl(target.host, path), call);
  if (curl == nullptr) return Fail(FTPERR_SOCKET);
  // The type is set by a command of its own, so that libcurl passes the
  // data through unchanged and the line ends are converted here.
  curl_slist* commands = TypeCommands(*held.connection, transfertype);
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, commands);
  // The size of a file in ASCII is not its size on the server's disk, and
  // some servers refuse SIZE in ASCII: it is not asked then.
  if (call.ascii) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  int code = Perform(*held.connection, curl, call);
  held.connection->lastType = code == 0 ? transfertype : 0;
  curl_easy_setopt(curl, CURLOPT_PREQUOTE, nullptr);
  curl_slist_free_all(commands);
  if (code == 0 && call.ascii) {
    std::string rest;
    FinishConversion(call.toLf, rest);
    if (!WriteOut(call, rest.data(), rest.size())) code = FTPERR_LOCALFILE;
  }
  code = End(held, call, code);
  if (code != 0) return Fail(code);
  if (StopRequested(call)) return Fail(FTPERR_ABORT);
  if (!output.Commit()) return Fail(FTPERR_LOCALFILE);
  return 0;
}

FTPAPI_EXPORT int FTPPUT(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, int transfertype) {
  if (ThreadStopped()) return Fail(FTPERR_ABORT);
  Target target;
  if (int code = CheckLogin(host, user, passwd, acct, target)) return Fail(code);
  if (remote == nullptr || *remote == '\0' || HasControlChars(remote)) return Fail(FTPERR_COMMAND);
  if (transfertype != FTPTYPE_ASCII && transfertype != FTPTYPE_IMAGE) return Fail(FTPERR_COMMAND);
  if (local == nullptr || *local == '\0') return Fail(FTPERR_LOCALFILE);
  // Local names are matched as the kit's own file calls match them, without
  // regard to case where the name does not exist as given.
  std::string localName;
  if (!ResolveName(local, localName)) return Fail(FTPERR_LOCALFILE);
  struct stat info;
  if (stat(localName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Fail(FTPERR_LOCALFILE);
  FILE* in = std::fopen(localName.c_str(), "rb");
  if (in == nullptr) return Fail(FTPERR_LOCALFILE);
  Held held;
  Call call;
  if (int code = Begin(target, held, call)) {
    std::fclose(in);
    return Fail(code);
  }
  call.in = in;
  call.ascii = transfertype == FTPTYPE_ASCII;
  std::string path = ResolveServerPath(held.connection->directory, remote);
  CURL* curl = Prepare(*held.connection, target, FileUrl(target.host, path), call);
  if (curl == nullptr) {
    std::fclose(in);
    return Fail(FTPERR_SOCKET);
  }
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnSend);
  curl_easy_setopt(curl, CURLOPT_READDATA, &call);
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
  InitCurlOnce();
  LogOffAll();
  return 0;
}
