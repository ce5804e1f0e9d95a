// A small module for the module tests: a function, a plain variable and a
// thread-local variable, exported by name as the FTP service exports its
// entry points and FTPERRNO.
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) int VXTESTCOUNTER = 7;
__attribute__((visibility("default"))) thread_local int VXTESTERRNO = 0;

__attribute__((visibility("default"))) int VXTESTANSWER(void) { return 42; }

// Sets the calling thread's VXTESTERRNO, as a failing FTP call sets its
// thread's FTPERRNO.
__attribute__((visibility("default"))) void VXTESTSETERRNO(int value) { VXTESTERRNO = value; }

// Uses the C library, so that its exports are reachable from this module.
__attribute__((visibility("default"))) int VXTESTLENGTH(const char* text) {
  return static_cast<int>(std::strlen(text));
}
}
