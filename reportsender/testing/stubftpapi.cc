// A stand-in FTPAPI for what the real module cannot show: the arguments
// FTPPUT is called with, an FTPPUT that fails with an error code outside 1
// to 12, a module that exports no FTPERRNO, and one without FTPPUT.  Built
// once per variant (STUB_ERRNO40, STUB_NO_ERRNO, STUB_NO_PUT) as
// libftpapi.so in a directory of its own, which a test puts on LIBPATH.
// When STUB_FTPAPI_RECORD names a file, FTPPUT writes its arguments there,
// one a line ("(none)" for a null account).
#include <cstdio>
#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int FTPPING(const char*, int, unsigned long* address) {
  if (address) *address = 0x0100007f;
  return 0;
}

EXPORT int FTPLOGOFF(void) { return 0; }

#if defined(STUB_ERRNO40)
EXPORT thread_local int FTPERRNO = 0;
#endif

#if !defined(STUB_NO_PUT)
EXPORT int FTPPUT(const char* host, const char* user, const char* password,
                  const char* account, const char* local, const char* remote,
                  int transferType) {
  if (const char* record = std::getenv("STUB_FTPAPI_RECORD")) {
    if (FILE* out = std::fopen(record, "w")) {
      std::fprintf(out, "%s\n%s\n%s\n%s\n%s\n%s\n%d\n", host, user, password,
                   account ? account : "(none)", local, remote, transferType);
      std::fclose(out);
    }
  }
#if defined(STUB_ERRNO40)
  FTPERRNO = 40;
#endif
  return -1;
}
#endif
