// The FTP service: FTP client operations over libcurl, exported by name
// from libftpapi.so.  Each returns 0 on success and -1 on failure, with the
// calling thread's FTPERRNO set to one of the FTP error codes below.
#pragma once

#define FTPAPI_EXPORT extern "C" __attribute__((visibility("default")))

// FTP error codes, as FTPERRNO carries them.
enum {
  FTPERR_SERVICE = 1,      // unknown service
  FTPERR_HOST = 2,         // unknown host
  FTPERR_SOCKET = 3,       // unable to obtain socket
  FTPERR_CONNECT = 4,      // unable to connect to server
  FTPERR_LOGIN = 5,        // login failed
  FTPERR_ABORT = 6,        // transfer aborted
  FTPERR_LOCALFILE = 7,    // problem opening local file
  FTPERR_DATACONN = 8,     // problem initializing data connection
  FTPERR_COMMAND = 9,      // command failed
  FTPERR_PROXYTHIRD = 10,  // proxy server does not support third party transfer
  FTPERR_NOPRIMARY = 11,   // no primary connection for proxy transfer
  FTPERR_NOXLATE = 12,     // no code page translation table was loaded
};

// Transfer types of FTPGET and FTPPUT.
enum { FTPTYPE_ASCII = 1, FTPTYPE_IMAGE = 3 };

// The error code of the operation that failed last on this thread.
FTPAPI_EXPORT thread_local int FTPERRNO;

// host is "name[:port]" (port 21 by default) or "ftps://name[:port]" for
// FTP over TLS with the server's certificate verified.  Connections persist
// per thread, host and login until FTPLOGOFF.

// Resolves host, stores its IPv4 address (network order) in *addr when addr
// is not null, and connects to its FTP port: 0 when it answers, -1 when not.
FTPAPI_EXPORT int FTPPING(const char* host, int len, unsigned long* addr);
// Makes dir (absolute, or relative to the current one) the directory that
// the next FTPLS on this connection lists and that relative names refer to.
FTPAPI_EXPORT int FTPCD(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* dir);
// Writes the names of the current directory that match pattern ("*.*":
// every name; OS/2 wildcards, case ignored) into local, one a line.
FTPAPI_EXPORT int FTPLS(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* local, const char* pattern);
// Fetches remote into local: mode "w" replaces local, "a" appends to it.
// ASCII (FTPTYPE_ASCII) turns CR LF into LF, image (FTPTYPE_IMAGE) copies bytes.  When
// it fails, local is as it was before.
FTPAPI_EXPORT int FTPGET(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, const char* mode, int transfertype);
// Sends local to remote: ASCII sends line ends as CR LF, image sends bytes.
FTPAPI_EXPORT int FTPPUT(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, int transfertype);
// Ends every connection of every thread; a transfer under way on any thread
// fails at once with FTPERR_ABORT.  May be called from any thread.
FTPAPI_EXPORT int FTPLOGOFF(void);
