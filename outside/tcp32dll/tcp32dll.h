// TCP32DLL: the host name and resolver functions of the TCP/IP stack,
// exported by name from libtcp32dll.so.  RES_INIT fills the resolver record
// _RES, whose default domain lies at byte offset 66.
#pragma once

#include <cstddef>
#include <cstdint>

#define TCP32DLL_EXPORT extern "C" __attribute__((visibility("default")))

// The BSD resolver state as the programs read it: four 32-bit fields,
// three 16-byte name server addresses, a 16-bit query id, then the default
// domain as a NUL-terminated text.
struct RESSTATE {
  int32_t retrans;  // seconds between retries
  int32_t retry;    // tries per name server
  uint32_t options;
  int32_t nscount;                   // name servers in nsaddr_list
  unsigned char nsaddr_list[3][16];  // IPv4 socket addresses, network order
  uint16_t id;
  char defdname[256];  // default domain, "" when none is known
};
static_assert(offsetof(RESSTATE, defdname) == 66, "the programs read defdname at byte 66");

// Sets _RES up from the system's resolver: the domain is the resolver's
// ("domain", else the first "search" entry of resolv.conf, or LOCALDOMAIN),
// else the part of the host name after its first period.  0, or -1 when
// the resolver could not be read (the domain is still set when known).
TCP32DLL_EXPORT int RES_INIT(void);
// This computer's host name into buffer (NUL-terminated): 0, or -1 when it
// does not fit into size bytes.
TCP32DLL_EXPORT int GETHOSTNAME(char* buffer, int size);
// The resolver record, exported under the name _RES.
TCP32DLL_EXPORT RESSTATE ResolverRecord __asm__("_RES");
