// vxfix in two halves: a windowless run loads neither the window system nor
// the checks of Internet updates, and every run that shows a window (a
// display being there) is handed, command line and exit status and all, to
// vxfix-window.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

void Install(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

// <root>/bin/vxfix with the real vxsetup beside it, a product and a package.
struct Kit {
  TempDir root;
  std::string bin = root / "bin";
  std::string work = root / "work";
  std::string product = root / "product";
  std::string package = root / "package";

  Kit() {
    for (const std::string& directory : {bin, work, product, package + "/bin"}) MakeDirs(directory);
    Install(BuildPath("bin/vxfix"), bin + "/vxfix");
    Install(BuildPath("bin/vxsetup"), bin + "/vxsetup");
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\n");
    WriteFile(package + "/bin/tool", "new\n");
  }

  RunResult Vxfix(const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"REMOTE_INSTALL_STATE", "DPATH", "UpdateLog"};
    env.emplace("ProductDirectory", product);
    env.emplace("VXKIT_LOCK_DIR", root.path());
    env.emplace("XDG_RUNTIME_DIR", root.path());
    env.emplace("PATH", root.path());
    options.setEnv = env;
    return Run(bin + "/vxfix", args, options);
  }
};

TEST(WindowlessVxfix, AWindowlessRunLoadsNoWindowSystemAndNoSignatureChecks) {
  Kit kit;
  // The loader names every object it loads, in vxfix and in its child.
  RunResult run = kit.Vxfix({"/Q", "/A", kit.package}, {{"LD_DEBUG", "files"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(kit.product + "/bin/tool"), "new\n");
  EXPECT_NE(run.err.find("libc.so"), std::string::npos) << "the loader reported nothing";
  for (const char* library : {"libQt6", "libsodium", "libxcb", "libEGL"})
    EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was loaded";
  // vxfix itself (the first process to report) carries its C++ runtime:
  // the loader maps and relocates the C library alone for it.
  std::string own = run.err.substr(0, run.err.find(':'));
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, own.size() + 1, own + ":") != 0) continue;
    for (const char* library : {"libstdc++", "libgcc_s", "libm."})
      EXPECT_EQ(line.find(library), std::string::npos) << "vxfix loaded " << library;
  }
}

TEST(WindowlessVxfix, EveryRunThatShowsAWindowIsHandedToTheWindowHalf) {
  Kit kit;
  // A window half that records what it was given and ends with a status of
  // its own, which must reach the caller unchanged.
  std::string record = kit.root / "handed";
  WriteFile(kit.bin + "/vxfix-window",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\nexit 7\n");
  chmod((kit.bin + "/vxfix-window").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    std::string handed;
  } cases[] = {
      {{"/?"}, "/?\n"},
      {{}, "\n"},
      {{"-A", kit.package}, "/A\n" + kit.package + "\n"},  // switches as vxfix read them
      {{"/U", "/X"}, "/U\n/X\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(record);
    RunResult run = kit.Vxfix(c.args, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(run.status, 7) << c.handed << run.err;
    EXPECT_EQ(Exists(record) ? ReadFile(record) : "(not started)", c.handed);
  }
  // A windowless run stays in vxfix.
  std::filesystem::remove(record);
  EXPECT_EQ(kit.Vxfix({"/Q", "/A", kit.package}).status, 0);
  EXPECT_FALSE(Exists(record));
}

TEST(WindowlessVxfix, WithoutTheWindowHalfAWindowRunFailsAndSaysWhy) {
  Kit kit;
  RunResult run = kit.Vxfix({"/?"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(run.status, 69);
  EXPECT_NE(run.err.find("vxfix-window"), std::string::npos) << run.err;
  EXPECT_EQ(kit.Vxfix({"/Q", "/A", kit.package}).status, 0);
}

}  // namespace
