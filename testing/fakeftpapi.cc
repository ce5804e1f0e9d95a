// A stand-in FTPAPI for what the kit's FTP service never does: failures
// without an error code or with a code outside 1 to 12, a transfer that runs
// until it is logged off, modules that lack entries.  What it does is read
// from the environment at each call, so a test says what it needs:
//   FAKE_FTPAPI_ROOT    FTPGET copies the remote file from this directory
//                       (else it fails)
//   FAKE_FTPAPI_ERRNO   the code a failing call leaves in FTPERRNO (0)
//   FAKE_FTPAPI_BLOCK   when set, FTPPUT runs until FTPLOGOFF is called or
//                       its thread is stopped, and FTPLOGOFF takes 300 ms
//   FAKE_FTPAPI_LOG     FTPLOGOFF appends "FTPLOGOFF" here
//   FAKE_FTPAPI_RECORD  FTPPUT writes its arguments here, one a line
// FTPCD, FTPLS and FTPPUT always fail.  Which entries a module exports is
// chosen by its link (fakeftpapi/*.map), as a module that lacks an entry
// cannot be made at run time.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) thread_local int FTPERRNO = 0;
}

static int Fail() {
  const char* code = std::getenv("FAKE_FTPAPI_ERRNO");
  FTPERRNO = code ? std::atoi(code) : 0;
  return -1;
}

static bool Blocking() { return std::getenv("FAKE_FTPAPI_BLOCK") != nullptr; }

// Whether the kit has stopped the calling thread (VxThreadStopped of the
// host program).
static bool ThreadStopped() {
  static auto stopped = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "VxThreadStopped"));
  return stopped != nullptr && stopped() != 0;
}

static std::atomic<bool> loggedOff{false};

EXPORT int FTPPING(const char*, int, unsigned long* address) {
  if (address) *address = 0x0100007f;
  return 0;
}

EXPORT int FTPLOGOFF(void) {
  loggedOff = true;
  if (const char* log = std::getenv("FAKE_FTPAPI_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fputs("FTPLOGOFF\n", out);
      std::fclose(out);
    }
  }
  // Time enough for a transfer thread that is not stopped to report.
  if (Blocking()) usleep(300 * 1000);
  return 0;
}

EXPORT int FTPCD(const char*, const char*, const char*, const char*, const char*) { return Fail(); }

EXPORT int FTPLS(const char*, const char*, const char*, const char*, const char*, const char*) {
  return Fail();
}

EXPORT int FTPGET(const char*, const char*, const char*, const char*, const char* local,
                  const char* remote, const char*, int) {
  const char* root = std::getenv("FAKE_FTPAPI_ROOT");
  if (root == nullptr || local == nullptr || remote == nullptr) return Fail();
  FILE* in = std::fopen((std::string(root) + remote).c_str(), "rb");
  if (in == nullptr) return Fail();
  FILE* out = std::fopen(local, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return Fail();
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return 0;
}

EXPORT int FTPPUT(const char* host, const char* user, const char* password, const char* account,
                  const char* local, const char* remote, int transferType) {
  if (const char* record = std::getenv("FAKE_FTPAPI_RECORD")) {
    if (FILE* out = std::fopen(record, "w")) {
      std::fprintf(out, "%s\n%s\n%s\n%s\n%s\n%s\n%d\n", host, user, password,
                   account ? account : "(none)", local, remote, transferType);
      std::fclose(out);
    }
  }
  if (Blocking()) {
    loggedOff = false;
    while (!loggedOff && !ThreadStopped()) usleep(1000);
  }
  return Fail();
}
