// vxpdsend in two halves: a windowless send loads no window system, and the
// dialog is handed, command line and exit status and all, to
// vxpdsend-window.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

// <root>/bin/vxpdsend alone, or with a window half that records what it was
// given and ends with status 7.
struct Kit {
  TempDir root;
  std::string bin = root / "bin";
  std::string handed = root / "handed";

  explicit Kit(bool withWindowHalf) {
    MakeDirs(bin);
    std::filesystem::copy_file(BuildPath("bin/vxpdsend"), bin + "/vxpdsend");
    chmod((bin + "/vxpdsend").c_str(), 0755);
    if (!withWindowHalf) return;
    WriteFile(bin + "/vxpdsend-window",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + handed + "'\nexit 7\n");
    chmod((bin + "/vxpdsend-window").c_str(), 0755);
  }

  RunResult Vxpdsend(const std::vector<std::string>& args,
                     std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = root.path();
    env.emplace("QT_QPA_PLATFORM", "offscreen");
    env.emplace("PATH", root.path());
    options.setEnv = env;
    return Run(bin + "/vxpdsend", args, options);
  }
};

TEST(WindowlessVxpdsend, AWindowlessSendLoadsNoWindowSystem) {
  Kit kit(true);
  // A file that is not there: the send ends at once, with its own status.
  RunResult run = kit.Vxpdsend({"/Q", kit.root / "missing.RAM"}, {{"LD_DEBUG", "files"}});
  EXPECT_EQ(run.status, 64) << run.err;
  EXPECT_NE(run.err.find("libc.so"), std::string::npos) << "the loader reported nothing";
  for (const char* library : {"libQt6", "libxcb", "libEGL"})
    EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was loaded";
  EXPECT_FALSE(Exists(kit.handed));
}

TEST(WindowlessVxpdsend, TheDialogIsHandedToTheWindowHalf) {
  Kit kit(true);
  struct Case {
    std::vector<std::string> args;
    std::string handed;
  } cases[] = {
      {{}, "\n"},
      {{"/tmp/REPORT.RAM"}, "/tmp/REPORT.RAM\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kit.handed);
    RunResult run = kit.Vxpdsend(c.args);
    EXPECT_EQ(run.status, 7) << c.handed << run.err;
    EXPECT_EQ(Exists(kit.handed) ? ReadFile(kit.handed) : "(not started)", c.handed);
  }
}

TEST(WindowlessVxpdsend, WithoutTheWindowHalfTheDialogFailsAndSaysWhy) {
  Kit kit(false);
  RunResult run = kit.Vxpdsend({});
  EXPECT_EQ(run.status, 69);
  EXPECT_NE(run.err.find("vxpdsend-window"), std::string::npos) << run.err;
}

}  // namespace
