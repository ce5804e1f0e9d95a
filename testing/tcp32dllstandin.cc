// A resolver module for the binding tests, exporting what TCP32DLL exports
// but answering from the environment, so that every case of the anonymous
// password can be shown: GETHOSTNAME gives VXTEST_HOSTNAME and fails when it
// is unset; RES_INIT puts VXTEST_DOMAIN into the record's default domain.
// Linked once exporting the record and once without it
// (tcp32dllstandin/*.map).
#include <cstdlib>
#include <cstring>

extern "C" {

// The resolver record: the default domain lies at byte offset 66.
__attribute__((visibility("default"))) unsigned char _RES[66 + 256 + 64];

__attribute__((visibility("default"))) int RES_INIT(void) {
  const char* domain = std::getenv("VXTEST_DOMAIN");
  std::memset(_RES + 66, 0, 256);
  if (domain) std::strncpy(reinterpret_cast<char*>(_RES) + 66, domain, 255);
  return 0;
}

__attribute__((visibility("default"))) int GETHOSTNAME(char* buffer, int size) {
  const char* name = std::getenv("VXTEST_HOSTNAME");
  if (name == nullptr || size <= 0) return -1;
  std::strncpy(buffer, name, size - 1);
  buffer[size - 1] = '\0';
  return 0;
}
}
