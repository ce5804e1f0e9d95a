// Run-time binding of the FTP service (module FTPAPI) and the resolver
// (module TCP32DLL) by name, the anonymous FTP password, and the texts of
// FTP error codes.  Each task binds through a module handle variable of its
// own, 0 at first, and frees the module at its end when it is not 0.
#pragma once

#include <string>

#include "platform/dos/module.h"
#include "platform/tcpip/ftpapi.h"

// The entry points of FTPAPI are typed in platform/tcpip/ftpapi.h.  FTPERRNO
// is a variable: its address, bound by the thread that reads it, is that
// thread's copy.  The resolver's entry points:
typedef int (*PFNRES_INIT)(void);
typedef int (*PFNGETHOSTNAME)(char* buffer, int size);

// Byte offset of the default domain name (a NUL-terminated text) in the
// resolver record _RES.
#define RES_DEFDNAME_OFFSET 66

// Loads moduleName through *moduleHandle when it is 0 and looks entryName up
// in the module the variable holds.  None when the module cannot be loaded
// (the variable stays 0) or lacks the entry (the module stays loaded and the
// variable keeps its handle, so that entries bound earlier stay valid).
PFN LoadEntry(PCSZ moduleName, PCSZ entryName, HMODULE* moduleHandle);

// An entry point of the signature the caller knows it to have.
template <typename T>
T EntryAs(PFN entry) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(entry));
}

// Sets this thread's FTPDEFERSYNC of the FTP service bound through
// *moduleHandle (outside/ftpapi/ftpapi.h): with defer, the thread's FTPGETs
// put their files in place whole but leave the syncs of their data to the
// caller.  Nothing when the service cannot be bound or lacks the variable.
void DeferFtpSyncs(HMODULE* moduleHandle, bool defer);

// The PasswordLocalPart setting: the local part of the anonymous password,
// "pcguest" when it is not set (or set empty).
std::string PasswordLocalPart();

// localPart + "@" + this computer's host name ("unknown" when the resolver
// cannot give it) + "." + the resolver's default domain (only when the
// resolver record is there).  A new heap text (delete[]), at most 1023
// characters.
char* MakeAnonymousPassword(const char* localPart);

// First string id of each program's fourteen FTP texts: codes 1 to 12 at
// first + 0 to first + 11, "OS/2 error %u occurred" at first + 12, and the
// kit's code 13 (FTPCERTIFICATE) at first + 13.
#define VXFIX_FTP_STRINGS 60
#define VXPDSEND_FTP_STRINGS 20

// The fourteen texts as string table entries from id first on, for a
// program's STRINGRESOURCE table.
#define FTP_ERROR_STRINGS(first)                                                              \
  {(first) + 0, "unknown service"}, {(first) + 1, "unknown host"},                            \
      {(first) + 2, "unable to obtain socket"}, {(first) + 3, "unable to connect to server"}, \
      {(first) + 4, "login failed"}, {(first) + 5, "transfer aborted"},                       \
      {(first) + 6, "problem opening local file"},                                            \
      {(first) + 7, "problem initializing data connection"}, {(first) + 8, "command failed"}, \
      {(first) + 9, "proxy server does not support third party transfer"},                    \
      {(first) + 10, "No primary connection for proxy transfer"},                             \
      {(first) + 11, "No code page translation table was loaded"},                            \
      {(first) + 12, "OS/2 error %u occurred"}, {                                             \
    (first) + 13, "the server's certificate is not trusted"                                   \
  }

// The text for an FTP error code from the program's own string table, whose
// texts begin at firstStringId: codes 1 to 13 select their text, any other
// code the fallback one with the code as an unsigned 32-bit number in place of
// its "%u".  A new heap text (delete[]).
char* FtpErrorMessage(LONG code, ULONG firstStringId);
