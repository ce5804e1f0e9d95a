// A stand-in FTPAPI for what the real module cannot show: the arguments
// FTPPUT is called with, an FTPPUT that fails with an error code outside 1
// to 12, a module that exports no FTPERRNO, one without FTPPUT, and an
// FTPPUT that runs until it is logged off or its thread is stopped, and
// then fails with code 6 while FTPLOGOFF takes its time to return.  Built
// once per variant (STUB_ERRNO40, STUB_NO_ERRNO, STUB_NO_PUT, STUB_BLOCKING)
// as libftpapi.so in a directory of its own, which a test puts on LIBPATH.
// When STUB_FTPAPI_RECORD names a file, FTPPUT writes its arguments there,
// one a line ("(none)" for a null account).
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int FTPPING(const char*, int, unsigned long* address) {
  if (address) *address = 0x0100007f;
  return 0;
}

static std::atomic<bool> loggedOff{false};

EXPORT int FTPLOGOFF(void) {
  loggedOff = true;
#if defined(STUB_BLOCKING)
  // Time enough for a transfer thread that is not stopped to report.
  usleep(300 * 1000);
#endif
  return 0;
}

#if defined(STUB_BLOCKING)
static bool ThreadStopped() {
  static auto stopped = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "VxThreadStopped"));
  return stopped != nullptr && stopped() != 0;
}
#endif

#if defined(STUB_ERRNO40) || defined(STUB_BLOCKING)
extern "C" {
__attribute__((visibility("default"))) thread_local int FTPERRNO = 0;
}
#endif

#if !defined(STUB_NO_PUT)
EXPORT int FTPPUT(const char* host, const char* user, const char* password, const char* account,
                  const char* local, const char* remote, int transferType) {
  if (const char* record = std::getenv("STUB_FTPAPI_RECORD")) {
    if (FILE* out = std::fopen(record, "w")) {
      std::fprintf(out, "%s\n%s\n%s\n%s\n%s\n%s\n%d\n", host, user, password,
                   account ? account : "(none)", local, remote, transferType);
      std::fclose(out);
    }
  }
#if defined(STUB_ERRNO40)
  FTPERRNO = 40;
#elif defined(STUB_BLOCKING)
  loggedOff = false;
  while (!loggedOff && !ThreadStopped()) usleep(1000);
  FTPERRNO = 6;
#endif
  return -1;
}
#endif
