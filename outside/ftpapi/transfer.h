// The transfer driver: one FTP operation as one libcurl transfer on the
// calling thread's connection for its host and login.  Data streams between
// the server and a local file through the callbacks below; libcurl's result
// is mapped onto the FTP error codes.  A transfer stops at once when
// FTPLOGOFF ran since it began or the host program says its thread stopped.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "outside/ftpapi/connections.h"
#include "outside/ftpapi/ftpurl.h"
#include "outside/ftpapi/lineends.h"
#include "platform/kit/atomicfile.h"
#include "platform/kit/crypto.h"

using Clock = std::chrono::steady_clock;

// What one call shares with libcurl's callbacks.
struct Call {
  unsigned long generation = 0;  // log-off generation at the start
  long stallSeconds = 60;
  bool stopped = false;       // FTPLOGOFF or the thread's stop
  bool stalled = false;       // nothing moved for stallSeconds
  bool greeted = false;       // the server has answered
  bool localFailed = false;   // the local file could not be read or written
  int localError = 0;         // its errno
  bool overrun = false;       // past a bound: the size, the listing or the deadline
  Clock::time_point started;  // the deadline counts from here
  long deadlineSeconds = 3600;
  curl_off_t mostFileBytes = 0;     // without an announced size
  curl_off_t mostListingBytes = 0;  // of a name list
  Clock::time_point lastActivity;
  curl_off_t lastBytes = -1;
  unsigned long events = 0;  // replies and data chunks received so far

  // Receiving into a local file.
  FILE* out = nullptr;
  WritebackPacer writeback;   // its fd set when out's writeback starts as data arrives
  bool sizeAsked = false;     // the transfer sends SIZE before its data
  curl_off_t announced = -1;  // the size the server gave, -1 for none
  curl_off_t received = 0;    // bytes received on the data connection
  bool ascii = false;
  CrLfToLf toLf;
  Sha256Stream hash;  // of what reaches the file, when begun
  Call() = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() { Sha256Discard(hash); }
  // Receiving a name list: names filtered by pattern, one a line.
  bool listing = false;
  std::string pattern;
  std::string line;
  bool lineTooLong = false;
  unsigned long names = 0;           // lines of the name list so far
  bool listRefused = false;          // the server answered the list command 450
  std::vector<std::string> emitted;  // the names written, when keepNames
  bool keepNames = false;
  // Receiving a long listing (LIST) into collected, within the listing's bound.
  bool collect = false;
  std::string collected;
  // Sending a local file.
  FILE* in = nullptr;
  LfToCrLf toCrLf;
  std::string pending;
  std::size_t pendingAt = 0;
};

// Arguments every operation takes, checked before anything is sent.
struct Target {
  FtpHost host;
  std::string login;
  const char* user = "anonymous";
  const char* password = "";
  const char* account = nullptr;
};

// The call's connection, held from construction to destruction.
struct Held {
  Connection* connection = nullptr;
  bool close = false;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (connection) ReleaseConnection(connection, close);
  }
};

// True when the host program's cooperative stop says this thread is stopped.
bool ThreadStopped();
// True (and remembered in call) once a log-off or the thread's stop came.
bool StopRequested(Call& call);

// Checks and fills target: 0, or FTPHOST / FTPLOGIN for a bad host or a
// control character in the login.
int CheckLogin(const char* host, const char* user, const char* passwd, const char* acct,
               Target& target);
// Begins a call on the calling thread's connection for target.  0 or an
// error code.
int Begin(const Target& target, Held& held, Call& call);
// Ends a call with code: a connection that was stopped is not kept.
int End(Held& held, Call& call, int code);

// Sets the connection's handle up for one transfer of url, receiving
// through call.  Null when libcurl cannot give a handle.
CURL* Prepare(Connection& connection, const Target& target, const std::string& url, Call& call);
// Sends call.in as the transfer's upload.
void PrepareUpload(CURL* curl, Call& call);
// Runs the prepared transfer to its end: 0 or an FTP error code; FTPABORT
// when the bytes received differ from the size the server announced, and
// at once when they pass it (or FtpMaxFileSize where none was announced),
// when a name list passes FtpMaxListing bytes or kMostListedNames names,
// or when the transfer outlives FtpTransferDeadline.
// Most names a listing may hold.
constexpr unsigned long kMostListedNames = 100000;
int Perform(Connection& connection, CURL* curl, Call& call);

// Writes received data to call.out; false (and call.localFailed) when the
// local file refused it.
bool WriteOut(Call& call, const char* data, std::size_t size);
// Writes the listing line gathered so far when it matches the pattern.
bool EmitName(Call& call);

// The TYPE command a transfer of transfertype sends before its data; null
// when the connection's type is already right.  Freed by the caller.
curl_slist* TypeCommands(const Connection& connection, int transfertype);
