#include "outside/ftpapi/transfer.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "outside/ftpapi/ftpsettings.h"
#include "outside/ftpapi/namematch.h"
#include "platform/kit/caauthorities.h"
#include "platform/tcpip/ftpapi.h"

namespace {

// The host program's cooperative stop, when it exports one.
typedef int (*PFNSTOPPED)(void);

PFNSTOPPED StoppedProbe() {
  static PFNSTOPPED probe = reinterpret_cast<PFNSTOPPED>(dlsym(RTLD_DEFAULT, "VxThreadStopped"));
  return probe;
}

}  // namespace

bool ThreadStopped() {
  PFNSTOPPED probe = StoppedProbe();
  return probe != nullptr && probe() != 0;
}

static void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StopRequested(Call& call) {
  if (gLogOffGeneration.load() != call.generation || ThreadStopped()) call.stopped = true;
  return call.stopped;
}

static int OnProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t,
                      curl_off_t uploaded) {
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
  // A transfer kept alive just above the low-speed limit still ends.
  if (now - call.started >= std::chrono::seconds(call.deadlineSeconds)) {
    call.overrun = true;
    return 1;
  }
  return 0;
}

// Server replies count as activity: a slow but answering server is not
// stalled while it works through commands.  The reply to the SIZE that a
// transfer asked for ("213 <bytes>") is the size that the received bytes
// are checked against.
static size_t OnReply(char* text, size_t size, size_t count, void* data) {
  Call& call = *static_cast<Call*>(data);
  std::size_t length = size * count;
  call.greeted = true;
  ++call.events;
  call.lastActivity = Clock::now();
  // libcurl takes a 450 to NLST for an empty directory; it is a refusal
  // ("not available now"), and a listing that is not there is no listing.
  if (call.listing && length > 4 && std::memcmp(text, "450 ", 4) == 0) call.listRefused = true;
  if (call.sizeAsked && call.announced < 0 && length > 4 && std::memcmp(text, "213 ", 4) == 0) {
    curl_off_t bytes = 0;
    std::size_t at = 4;
    while (at < length && text[at] >= '0' && text[at] <= '9' && bytes < (curl_off_t(1) << 56))
      bytes = bytes * 10 + (text[at++] - '0');
    if (at > 4) call.announced = bytes;
  }
  return length;
}

bool WriteOut(Call& call, const char* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, call.out) != size) {
    call.localFailed = true;
    call.localError = errno ? errno : EIO;
    return false;
  }
  Sha256Add(call.hash, data, size);
  // The disk works while the rest arrives.
  call.writeback.Wrote(size);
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
  if (call.keepNames) call.emitted.push_back(name);
  name.push_back('\n');
  return WriteOut(call, name.data(), name.size());
}

static size_t OnData(char* data, size_t size, size_t count, void* context) {
  Call& call = *static_cast<Call*>(context);
  std::size_t total = size * count;
  if (StopRequested(call)) return 0;
  ++call.events;
  call.received += (curl_off_t)total;
  // A server that sends more than it said, or more than any file or
  // listing may be, is cut off the moment it does, before the disk fills.
  curl_off_t most = call.listing || call.collect ? call.mostListingBytes
                    : call.announced >= 0        ? call.announced
                                                 : call.mostFileBytes;
  if (call.received > most) {
    call.overrun = true;
    return 0;
  }
  if (call.collect) {
    call.collected.append(data, total);
    return total;
  }
  if (call.listing) {
    for (std::size_t i = 0; i < total; ++i) {
      if (data[i] == '\n') {
        if (++call.names > kMostListedNames) {
          call.overrun = true;
          return 0;
        }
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

static size_t OnSend(char* buffer, size_t size, size_t count, void* context) {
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

void PrepareUpload(CURL* curl, Call& call) {
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnSend);
  curl_easy_setopt(curl, CURLOPT_READDATA, &call);
}

static int MapResult(CURLcode result, const Call& call) {
  if (call.stopped || call.stalled || call.overrun) return FTPABORT;
  if (call.localFailed) return FTPLOCALFILE;
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return FTPSERVICE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FTPHOST;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return FTPSOCKET;
    // A server whose certificate or key is not the one trusted.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return FTPCERTIFICATE;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return FTPCONNECT;
    case CURLE_LOGIN_DENIED:
      return FTPLOGIN;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
      return FTPDATACONN;
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
      // Before the server has said anything, the connection never came up.
      return call.greeted ? FTPABORT : FTPCONNECT;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
      return FTPLOCALFILE;
    default:
      return call.greeted ? FTPCOMMAND : FTPCONNECT;
  }
}

int CheckLogin(const char* host, const char* user, const char* passwd, const char* acct,
               Target& target) {
  if (!ParseFtpHost(host, target.host)) return FTPHOST;
  if (HasControlChars(user) || HasControlChars(passwd) || HasControlChars(acct)) return FTPLOGIN;
  if (user && *user) target.user = user;
  if (passwd) target.password = passwd;
  if (acct && *acct) target.account = acct;
  target.login = std::string(host) + '\n' + target.user + '\n' + target.password + '\n' +
                 (target.account ? target.account : "");
  return 0;
}

// Large reads: a big file arrives in few system calls and is written in as
// few.
constexpr long kReceiveBufferSize = 256 * 1024;

CURL* Prepare(Connection& connection, const Target& target, const std::string& url, Call& call) {
  if (connection.curl == nullptr) connection.curl = curl_easy_init();
  CURL* curl = connection.curl;
  if (curl == nullptr) return nullptr;
  // Reset keeps the live connection and forgets every option of the last call.
  curl_easy_reset(curl);
  FtpSettings settings = ReadFtpSettings();
  call.stallSeconds = settings.stallSeconds;
  call.deadlineSeconds = settings.deadlineSeconds;
  call.mostFileBytes = settings.mostFileBytes;
  call.mostListingBytes = settings.mostListingBytes;
  call.started = Clock::now();
  call.lastActivity = call.started;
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
    std::string authorities = TrustedAuthorities(settings.caFile);
    if (!authorities.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.c_str());
    if (!settings.pinnedPublicKey.empty())
      curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, settings.pinnedPublicKey.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, (long)CURLFTPMETHOD_SINGLECWD);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, settings.stallSeconds);
  // A server that keeps a transfer alive with a trickle is cut off like
  // one that sends nothing.
  if (settings.lowSpeedLimit > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
  }
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &call);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnReply);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &call);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
  return curl;
}

// Runs the prepared transfer on the connection's multi handle; libcurl's
// result.  libcurl can miss that a reused FTP connection has become ready
// (after the reply to EPSV) and would then sleep out its whole wait, so a
// wait is never longer than 2 ms; and a round that moved anything (a reply,
// data) is followed at once by the next, without waiting at all, so that a
// ready connection is never waited on.  A round that moved nothing waits,
// so the loop never spins.
static CURLcode Drive(Connection& connection, CURL* curl, Call& call) {
  if (connection.multi == nullptr) connection.multi = curl_multi_init();
  if (connection.multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(connection.multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  bool finished = false;
  int running = 1;
  while (!finished) {
    unsigned long before = call.events;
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
    if (call.events != before) continue;
    if (curl_multi_poll(connection.multi, nullptr, 0, 2, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(connection.multi, curl);
  return result;
}

int Perform(Connection& connection, CURL* curl, Call& call) {
  CURLcode result = Drive(connection, curl, call);
  if (result != CURLE_OK || StopRequested(call) || call.localFailed || call.overrun)
    return MapResult(result, call);
  if (call.listRefused) return FTPCOMMAND;
  // More or fewer bytes than the server announced is a broken transfer.
  if (call.announced >= 0 && call.received != call.announced) return FTPABORT;
  return 0;
}

// Begins a call on its connection.  0 or an error code.
int Begin(const Target& target, Held& held, Call& call) {
  InitCurlOnce();
  held.connection = AcquireConnection(target.login, &call.generation);
  if (held.connection == nullptr) return FTPSOCKET;
  return 0;
}

// Ends a call: a connection that was stopped is not kept.
int End(Held& held, Call& call, int code) {
  if (call.stopped) held.close = true;
  return code;
}

static std::string TypeCommand(int transfertype) {
  return transfertype == T_ASCII ? "TYPE A" : "TYPE I";
}

// The TYPE command a transfer sends by itself; none for an image transfer
// on a connection whose last transfer was an image one too (libcurl then
// knows the type is set and sends none either, and on a new connection it
// sets image type itself), which saves a round trip per file.
curl_slist* TypeCommands(const Connection& connection, int transfertype) {
  if (transfertype == T_BINARY && connection.lastType == T_BINARY) return nullptr;
  return curl_slist_append(nullptr, TypeCommand(transfertype).c_str());
}
