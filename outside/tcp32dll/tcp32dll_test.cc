// TCP32DLL as MakeAnonymousPassword meets it: loaded by name, the default
// domain read at byte 66 of _RES after RES_INIT, the host name by size.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/testsupport.h"

namespace {

struct Resolver {
  void* module = nullptr;
  int (*resInit)(void) = nullptr;
  int (*getHostName)(char*, int) = nullptr;
  const char* record = nullptr;

  Resolver() {
    module = dlopen(testing_support::BuildPath("lib/vxkit/libtcp32dll.so").c_str(),
                    RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    resInit = reinterpret_cast<int (*)(void)>(dlsym(module, "RES_INIT"));
    getHostName = reinterpret_cast<int (*)(char*, int)>(dlsym(module, "GETHOSTNAME"));
    record = static_cast<const char*>(dlsym(module, "_RES"));
  }
  ~Resolver() {
    if (module) dlclose(module);
  }
  std::string DefaultDomain() const { return record + 66; }
};

TEST(Tcp32Dll, DefaultDomainAtOffset66FollowsTheResolver) {
  Resolver resolver;
  ASSERT_TRUE(resolver.resInit && resolver.getHostName && resolver.record) << dlerror();
  // LOCALDOMAIN takes the place of resolv.conf's search list; its first
  // entry is the default domain.  The C library reads it once a process.
  setenv("LOCALDOMAIN", "lab.example.org other.example", 1);
  resolver.resInit();
  EXPECT_EQ(resolver.DefaultDomain(), "lab.example.org");
  // A second call, as every password built makes one, keeps the record.
  resolver.resInit();
  EXPECT_EQ(resolver.DefaultDomain(), "lab.example.org");
  unsetenv("LOCALDOMAIN");
}

TEST(Tcp32Dll, HostNameOnlyWhenItFits) {
  Resolver resolver;
  ASSERT_TRUE(resolver.getHostName) << dlerror();
  char expected[1024] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  int exact = (int)std::strlen(expected) + 1;

  char buffer[1024];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(resolver.getHostName(buffer, 1024), 0);
  EXPECT_STREQ(buffer, expected);
  EXPECT_EQ(resolver.getHostName(buffer, exact), 0);
  EXPECT_STREQ(buffer, expected);
  EXPECT_EQ(resolver.getHostName(buffer, exact - 1), -1);  // no room for the terminator
  EXPECT_EQ(resolver.getHostName(buffer, 0), -1);
  EXPECT_EQ(resolver.getHostName(nullptr, 1024), -1);
}

}  // namespace
