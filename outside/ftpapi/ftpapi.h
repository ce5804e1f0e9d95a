// The FTP service: FTP client operations over libcurl, exported by name
// from libftpapi.so with the types, codes and transfer types of the FTP
// interface.  Each returns 0 on success and -1 on failure, with the calling
// thread's FTPERRNO set to an FTP error code.
#pragma once

#include "platform/tcpip/ftpapi.h"

#define FTPAPI_EXPORT extern "C" __attribute__((visibility("default")))

// The error code of the operation that failed last on this thread.
FTPAPI_EXPORT thread_local int FTPERRNO;
// The SHA-256 (lower-case hex) of the file that this thread's last FTPGET
// wrote, computed from the data as it arrived: with CR LF counted as LF
// for T_ASCII, of the bytes for T_BINARY.  Empty after an FTPGET that
// failed or appended, so that a caller never takes it for a file it does
// not describe.
FTPAPI_EXPORT thread_local char FTPSHA256[65];
// Set to non-zero by a caller that makes its downloads durable itself,
// before anything relies on them (SyncDirectoryFiles of the directory,
// platform/kit/atomicfile.h), or that reads a copy once and removes it:
// this thread's FTPGET then puts its file in place whole, with the data
// handed to writeback but not waited for.
// 0 (the default): FTPGET syncs the file's data before it returns.
FTPAPI_EXPORT thread_local int FTPDEFERSYNC;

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
// every name; OS/2 wildcards, case ignored) into local, one a line.  The
// directory's long listing (LIST) is asked as well: the size it gives a
// listed file in the Unix "ls -l" form stands for the reply to SIZE in the
// process's next FTPGET of that file, on any thread.
FTPAPI_EXPORT int FTPLS(const char* host, const char* user, const char* passwd, const char* acct,
                        const char* local, const char* pattern);
// Fetches remote into local: mode "w" replaces local, "a" appends to it.
// T_ASCII turns CR LF into LF, T_BINARY copies bytes.  When it fails, local
// is as it was before.
FTPAPI_EXPORT int FTPGET(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, const char* mode, int transfertype);
// Sends local to remote: ASCII sends line ends as CR LF, image sends bytes.
FTPAPI_EXPORT int FTPPUT(const char* host, const char* user, const char* passwd, const char* acct,
                         const char* local, const char* remote, int transfertype);
// Ends every connection of every thread; a transfer under way on any thread
// fails at once with FTPABORT.  May be called from any thread.
FTPAPI_EXPORT int FTPLOGOFF(void);
