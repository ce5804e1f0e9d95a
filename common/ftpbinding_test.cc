// The FTP service binding: LoadEntry with and without the module or the
// entry, the anonymous password in every resolver case, the password's
// local part setting, and the texts of FTP error codes in both programs'
// string ids.
#include "common/ftpbinding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kit/kitpath.h"
#include "platform/pm/resource.h"
#include "testing/testsupport.h"

using testing_support::ScopedEnv;

namespace {
// Both programs' id ranges go into one table, so the FtpErrorMessage test can ask for the same
// code from either first id.
const STRINGRESOURCE kStrings[] = {FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS),
                                   FTP_ERROR_STRINGS(VXPDSEND_FTP_STRINGS)};
}  // namespace

const PROGRAMRESOURCES ProgramResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0, nullptr, 0, nullptr, 0};

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kStandIn = VXTEST_TCP32DLL_STANDIN;
const std::string kWithoutRes = VXTEST_TCP32DLL_WITHOUTRES;

// RTLD_NOLOAD makes dlopen answer only for an object that is already mapped, so asking does not
// load the module and spoil the answer.
bool Resident(const std::string& path) {
  void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (object == nullptr) return false;
  // A successful probe adds a reference of its own; unless it is given back, the probe itself
  // would keep the module loaded and later checks would fail.
  dlclose(object);
  return true;
}

// LIBPATH names an empty directory, so neither module can be found there. The handle has to stay
// NULLHANDLE, since callers pass the same variable again for further entries and a stray value
// would look like a loaded module.
TEST(LoadEntry, AbsentModuleLeavesTheVariableZero) {
  TempDir empty;
  ScopedEnv libpath("LIBPATH", empty.path().c_str());
  for (const char* module : {"FTPAPI", "TCP32DLL"}) {
    HMODULE handle = NULLHANDLE;
    EXPECT_EQ(LoadEntry(module, "FTPGET", &handle), nullptr) << module;
    EXPECT_EQ(handle, NULLHANDLE) << module;
  }
}

// A failed lookup of an entry must not cost the caller the module. Each row asks first for a name
// the module lacks and then for one it has, through the same handle variable.
TEST(LoadEntry, AbsentEntryKeepsTheModuleForLaterEntries) {
  struct Case {
    const char* libpath;  // nullptr: the kit's library directory
    const char* module;
    const char* absent;
    const char* present;
    std::string file;
  } cases[] = {
      {kStandIn.c_str(), "TCP32DLL", "FTPGET", "GETHOSTNAME", kStandIn + "/libtcp32dll.so"},
      {nullptr, "FTPAPI", "FTPNOSUCHENTRY", "FTPGET", KitPath(KIT_LIBDIR) + "/libftpapi.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    ScopedEnv libpath("LIBPATH", c.libpath);
    HMODULE handle = NULLHANDLE;
    EXPECT_EQ(LoadEntry(c.module, c.absent, &handle), nullptr);
    ASSERT_NE(handle, NULLHANDLE);  // the module exists, the entry does not
    HMODULE first = handle;
    // The handle is nonzero here, so this call has to look in the module it already names.
    EXPECT_NE(LoadEntry(c.module, c.present, &handle), nullptr);
    EXPECT_EQ(handle, first);
    // One free releases it: the second LoadEntry did not load it again.
    EXPECT_EQ(DosFreeModule(handle), NO_ERROR);
    // The file is the lower-case module name between "lib" and ".so", as in TCP32DLL and
    // libtcp32dll.so. If it were still mapped after the single free, LoadEntry would have taken a
    // second reference.
    EXPECT_FALSE(Resident(c.file));
  }
}

// The password is the local part, "@", the host, "." and the domain. A failing GETHOSTNAME puts
// "unknown" in the host's place, and an empty domain still leaves its period, as in
// "pcguest@ws1.". A host name that already carries the domain gets it twice. In the row that uses
// kWithoutRes period and domain are both absent, and with no module at all the result is
// "pcguest@unknown".
TEST(MakeAnonymousPassword, EveryResolverCase) {
  TempDir empty;
  struct Case {
    const char* libpath;
    const char* hostName;  // nullptr: GETHOSTNAME fails
    const char* domain;
    const char* localPart;
    const char* password;
  } cases[] = {
      {kStandIn.c_str(), "ws1", "example.org", "pcguest", "pcguest@ws1.example.org"},
      {kStandIn.c_str(), nullptr, "example.org", "pcguest", "pcguest@unknown.example.org"},
      {kStandIn.c_str(), "ws1", "", "pcguest", "pcguest@ws1."},
      {kStandIn.c_str(), "ws1.example.org", "example.org", "joe",
       "joe@ws1.example.org.example.org"},
      {kWithoutRes.c_str(), "ws1", "example.org", "pcguest", "pcguest@ws1"},
      {empty.path().c_str(), "ws1", "example.org", "pcguest", "pcguest@unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    ScopedEnv libpath("LIBPATH", c.libpath);
    ScopedEnv host("VXTEST_HOSTNAME", c.hostName);
    ScopedEnv domain("VXTEST_DOMAIN", c.domain);
    char* password = MakeAnonymousPassword(c.localPart);
    EXPECT_STREQ(password, c.password);
    delete[] password;
    // The module is loaded for one password only and must be gone afterwards, whichever way the
    // call went.
    EXPECT_FALSE(Resident(std::string(c.libpath) + "/libtcp32dll.so"));
  }
}

TEST(MakeAnonymousPassword, WithTheKitsResolverModule) {
  ScopedEnv libpath("LIBPATH", nullptr);  // the kit's own libtcp32dll.so
  ScopedEnv domain("LOCALDOMAIN", "example.test");
  char host[1024] = "";
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  char* password = MakeAnonymousPassword("pcguest");
  EXPECT_EQ(std::string(password), "pcguest@" + std::string(host) + ".example.test");
  delete[] password;
}

// Uncut, the text would be 8 characters for "pcguest@", 1000 for the host, 1 for the period and
// 255 for the domain, 1264 in all. The result stops at 1023 characters, which with the terminator
// fill 1024 bytes, and the cut takes the end, never the local part.
TEST(MakeAnonymousPassword, NeverLongerThanItsBuffer) {
  ScopedEnv libpath("LIBPATH", kStandIn.c_str());
  std::string longName(1000, 'h'), longDomain(255, 'd');
  ScopedEnv host("VXTEST_HOSTNAME", longName.c_str());
  ScopedEnv domain("VXTEST_DOMAIN", longDomain.c_str());
  char* password = MakeAnonymousPassword("pcguest");
  EXPECT_EQ(std::strlen(password), 1023u);
  EXPECT_EQ(std::string(password).substr(0, 9), "pcguest@h");
  delete[] password;
}

// The environment wins over the settings file, and the file over the default "pcguest". A setting
// that is present but empty counts as absent, so empty.conf gives the default as well.
TEST(PasswordLocalPart, SettingEnvironmentAndDefault) {
  TempDir dir;
  WriteFile(dir / "with.conf", "PasswordLocalPart = joe\n");
  WriteFile(dir / "without.conf", "UpdateRepositoryHost = localhost\n");
  WriteFile(dir / "empty.conf", "PasswordLocalPart =\n");
  struct Case {
    std::string conf;
    const char* environment;
    const char* expected;
  } cases[] = {
      {dir / "with.conf", nullptr, "joe"},
      {dir / "without.conf", nullptr, "pcguest"},
      {dir / "empty.conf", nullptr, "pcguest"},
      {dir / "with.conf", "ann", "ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    ScopedEnv conf("VXKIT_CONF", c.conf.c_str());
    ScopedEnv environment("PasswordLocalPart", c.environment);
    EXPECT_EQ(PasswordLocalPart(), c.expected);
  }
}

// Codes start at 1 and the array at 0, so code 5 is compared with texts[4], "login failed".
TEST(FtpErrorMessage, EachCodeInEachProgramsIds) {
  const char* texts[] = {"unknown service",
                         "unknown host",
                         "unable to obtain socket",
                         "unable to connect to server",
                         "login failed",
                         "transfer aborted",
                         "problem opening local file",
                         "problem initializing data connection",
                         "command failed",
                         "proxy server does not support third party transfer",
                         "No primary connection for proxy transfer",
                         "No code page translation table was loaded"};
  for (ULONG first : {VXFIX_FTP_STRINGS, VXPDSEND_FTP_STRINGS}) {
    for (LONG code = 1; code <= 12; ++code) {
      char* message = FtpErrorMessage(code, first);
      EXPECT_STREQ(message, texts[code - 1]) << "ids from " << first << ", code " << code;
      delete[] message;
    }
    // These texts do not depend on the program's first id. Codes without a text of their own get
    // the numbered fallback, which prints the code as an unsigned 32-bit number: -1 becomes
    // 4294967295.
    struct Case {
      LONG code;
      const char* text;
    } others[] = {{0, "OS/2 error 0 occurred"},
                  {FTPCERTIFICATE, "the server's certificate is not trusted"},
                  {14, "OS/2 error 14 occurred"},
                  {-1, "OS/2 error 4294967295 occurred"}};
    for (const Case& c : others) {
      char* message = FtpErrorMessage(c.code, first);
      EXPECT_STREQ(message, c.text) << "ids from " << first;
      delete[] message;
    }
  }
}

}  // namespace
