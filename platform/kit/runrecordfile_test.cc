// Where the update log lies for every program of the kit.
#include "platform/kit/runrecordfile.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "platform/kit/kitpath.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

const std::optional<std::string> kUnset;

// The log is found in the current directory, then along DPATH; else (with
// none beside the program) it is the setting UpdateLog, else vx2karv.log in
// the kit's log directory.  A found name too long for a path is never cut.
TEST(LocateUpdateLog, FindsTheLogElseTakesTheSettingElseTheKitsLogDirectory) {
  TempDir dir;
  std::string cwd = dir / "cwd", listed = dir / "listed";
  for (const std::string& d : {cwd, listed}) MakeDirs(d);
  WriteFile(listed + "/vx2karv.log", "");
  ScopedCwd inside(cwd);
  const std::string kitLog = KitPath(KIT_LOGDIR) + "/vx2karv.log";
  const std::string tooLong = "/" + std::string(300, 'd') + "/vx2karv.log";

  struct Case {
    std::optional<std::string> dpath;
    bool logInCwd;
    std::optional<std::string> setting;
    std::string expected;
  } cases[] = {
      {kUnset, true, "/var/tmp/other.log", cwd + "/vx2karv.log"},
      {dir / "none;" + listed, false, "/var/tmp/other.log", listed + "/vx2karv.log"},
      {dir / "none", false, kUnset, kitLog},
      {kUnset, false, kUnset, kitLog},
      {kUnset, false, std::string(""), kitLog},
      {kUnset, false, "/var/tmp/other.log", "/var/tmp/other.log"},
      {kUnset, false, tooLong, "vx2karv.log"},
  };
  for (const Case& c : cases) {
    ScopedEnv dpath("DPATH", c.dpath);
    ScopedEnv setting("UpdateLog", c.setting);
    if (c.logInCwd)
      WriteFile(cwd + "/vx2karv.log", "");
    else
      unlink((cwd + "/vx2karv.log").c_str());
    EXPECT_EQ(LocateUpdateLog(), c.expected)
        << c.dpath.value_or("") << " " << c.setting.value_or("-");
  }
}

}  // namespace
