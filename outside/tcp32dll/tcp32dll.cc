#include "outside/tcp32dll/tcp32dll.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>
#include <unistd.h>

// resolv.h names an option flag RES_INIT; here the name is the entry point.
#undef RES_INIT

#include <cstring>
#include <mutex>

RESSTATE ResolverRecord = {};

static std::mutex gInitLock;

// The host name's part after its first period, "" when it has none.
static void DomainOfHostName(char* domain, std::size_t size) {
  char name[1024] = {};
  domain[0] = '\0';
  if (gethostname(name, sizeof name - 1) != 0) return;
  if (const char* dot = std::strchr(name, '.')) {
    std::strncpy(domain, dot + 1, size - 1);
    domain[size - 1] = '\0';
  }
}

TCP32DLL_EXPORT int RES_INIT(void) {
  RESSTATE fresh = {};
  int result = 0;
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) == 0) {
    fresh.retrans = state.retrans;
    fresh.retry = state.retry;
    fresh.options = (uint32_t)state.options;
    for (int i = 0; i < state.nscount && fresh.nscount < 3; ++i) {
      if (state.nsaddr_list[i].sin_family != AF_INET) continue;
      static_assert(sizeof(sockaddr_in) == 16, "a name server address takes 16 bytes");
      std::memcpy(fresh.nsaddr_list[fresh.nscount++], &state.nsaddr_list[i], 16);
    }
    fresh.id = (uint16_t)state.id;
    const char* domain = state.defdname[0] ? state.defdname : state.dnsrch[0];
    if (domain) {
      std::strncpy(fresh.defdname, domain, sizeof fresh.defdname - 1);
      fresh.defdname[sizeof fresh.defdname - 1] = '\0';
    }
    res_nclose(&state);
  } else {
    result = -1;
  }
  if (fresh.defdname[0] == '\0') DomainOfHostName(fresh.defdname, sizeof fresh.defdname);

  // Threads may read the record while another sets it up: it is written
  // only when something changed, which after the first call is rare.
  std::lock_guard<std::mutex> hold(gInitLock);
  if (std::memcmp(&ResolverRecord, &fresh, sizeof fresh) != 0)
    std::memcpy(&ResolverRecord, &fresh, sizeof fresh);
  return result;
}

TCP32DLL_EXPORT int GETHOSTNAME(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  char name[1024] = {};
  if (gethostname(name, sizeof name - 1) != 0) return -1;
  std::size_t length = std::strlen(name);
  if (length + 1 > (std::size_t)size) return -1;
  std::memcpy(buffer, name, length + 1);
  return 0;
}
