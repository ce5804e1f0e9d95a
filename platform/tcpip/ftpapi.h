// The FTP client interface of the TCP/IP product (module FTPAPI): the types
// of its entry points as the programs bind them by name, the FTP error
// codes FTPERRNO carries, and the transfer types.  The module implements
// exactly these; the programs rely on nothing else.
#pragma once

// Transfer types of FTPGET and FTPPUT.
#define T_ASCII 1   // text: CR LF on the wire, the local line end on disk
#define T_BINARY 3  // image: every byte as it is

// FTP error codes: FTPERRNO after a failed call.
#define FTPSERVICE 1      // unknown service
#define FTPHOST 2         // unknown host
#define FTPSOCKET 3       // unable to obtain socket
#define FTPCONNECT 4      // unable to connect to server
#define FTPLOGIN 5        // login failed
#define FTPABORT 6        // transfer aborted
#define FTPLOCALFILE 7    // problem opening local file (errno: the local error)
#define FTPDATACONN 8     // problem initializing data connection
#define FTPCOMMAND 9      // command failed
#define FTPPROXYTHIRD 10  // proxy server does not support third party transfer
#define FTPNOPRIMARY 11   // no primary connection for proxy transfer
#define FTPNOXLATETBL 12  // no code page translation table was loaded
// The kit's own addition: a TLS server whose certificate (or pinned public
// key) is not trusted, told apart from a server that cannot be reached.
#define FTPCERTIFICATE 13

// The entry points.  Each returns 0 on success and -1 on failure (FTPPING:
// negative when the host does not answer), the calling thread's FTPERRNO
// then holding the code; with FTPLOCALFILE the calling thread's errno is
// the error of the local file (ENOSPC for a full disk), so that a caller
// can say what went wrong.  FTPERRNO itself is an exported int variable.
typedef int (*PFNFTPPING)(const char* host, int length, unsigned long* address);
typedef int (*PFNFTPCD)(const char* host, const char* user, const char* password,
                        const char* account, const char* directory);
typedef int (*PFNFTPLS)(const char* host, const char* user, const char* password,
                        const char* account, const char* local, const char* pattern);
typedef int (*PFNFTPGET)(const char* host, const char* user, const char* password,
                         const char* account, const char* local, const char* remote,
                         const char* mode, int transferType);
typedef int (*PFNFTPPUT)(const char* host, const char* user, const char* password,
                         const char* account, const char* local, const char* remote,
                         int transferType);
typedef int (*PFNFTPLOGOFF)(void);
