// A stand-in FTPAPI for failures the real module never gives.  FTPGET copies
// the remote file from the directory $SILENT_FTPAPI_ROOT, so that the
// repository's list files can be read.  Built as libftpapi.so in a directory
// of its own, which a test puts on LIBPATH, in two variants: FTPCD and FTPLS
// fail and FTPERRNO stays 0 (a failure without an error code); or, with
// SILENT_NO_ENTRIES, neither they nor FTPERRNO are exported.
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(SILENT_NO_ENTRIES)
extern "C" {
__attribute__((visibility("default"))) thread_local int FTPERRNO = 0;
}
#endif

EXPORT int FTPPING(const char*, int, unsigned long* address) {
  if (address) *address = 0x0100007f;
  return 0;
}

// Each call is noted as a line in $SILENT_FTPAPI_LOG when that is set.
EXPORT int FTPLOGOFF(void) {
  if (const char* log = std::getenv("SILENT_FTPAPI_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fputs("FTPLOGOFF\n", out);
      std::fclose(out);
    }
  }
  return 0;
}

#if !defined(SILENT_NO_ENTRIES)
EXPORT int FTPCD(const char*, const char*, const char*, const char*, const char*) { return -1; }

EXPORT int FTPLS(const char*, const char*, const char*, const char*, const char*, const char*) {
  return -1;
}
#endif

EXPORT int FTPGET(const char*, const char*, const char*, const char*, const char* local,
                  const char* remote, const char*, int) {
  const char* root = std::getenv("SILENT_FTPAPI_ROOT");
  if (root == nullptr || local == nullptr || remote == nullptr) return -1;
  FILE* in = std::fopen((std::string(root) + remote).c_str(), "rb");
  if (in == nullptr) return -1;
  FILE* out = std::fopen(local, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return -1;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return 0;
}
