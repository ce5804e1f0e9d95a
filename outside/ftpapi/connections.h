// The FTP service's open connections: one libcurl handle per thread, host
// and login, kept between calls.  A call holds its connection alone until
// it releases it; LogOffAll, from any thread, ends every idle connection at
// once and every busy one when its call releases it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>
#include <thread>

struct Connection {
  std::thread::id owner;
  std::string login;       // host, user, password and account
  CURL* curl = nullptr;    // created on first use
  CURLM* multi = nullptr;  // drives curl; holds the live connection between calls
  std::string directory;   // server directory set by FTPCD, "" for the login one
  int lastType = 0;        // transfer type the last transfer left set, 0 unknown
  bool busy = false;
  unsigned long generation = 0;
};

// Bumped by every LogOffAll; a call started under an older value is to stop.
extern std::atomic<unsigned long> gLogOffGeneration;

// The calling thread's connection for login, marked busy; *generation gets
// the log-off generation the call runs under.  Null only when out of memory.
Connection* AcquireConnection(const std::string& login, unsigned long* generation);
// Ends the call's hold.  The connection is closed when close is true or a
// log-off came while it was held.
void ReleaseConnection(Connection* connection, bool close);
// Closes every connection of every thread (busy ones on release).
void LogOffAll();
