// Settings: one rule for the file and the environment, and a warning for
// every line or value that is refused.
#include "platform/kit/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/testsupport.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The value a settings file gives for one key, and what was warned.
struct Outcome {
  std::string value;
  std::string warnings;
};

// Each case gets a file of its own: the reader reads a path once per
// process, and warns about a line once.
Outcome TextFor(const std::string& content, const char* key, const char* defaultValue) {
  TempDir dir;
  WriteFile(dir / "vxkit.conf", content);
  ScopedEnv conf("VXKIT_CONF", dir / "vxkit.conf");
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.value = KitSetting(key, defaultValue);
  outcome.warnings = testing::internal::GetCapturedStderr();
  return outcome;
}

Outcome NumberFor(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "vxkit.conf", content);
  ScopedEnv conf("VXKIT_CONF", dir / "vxkit.conf");
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.value = std::to_string(KitSettingNumber("FtpStallTimeout", 60, 1, 86400));
  outcome.warnings = testing::internal::GetCapturedStderr();
  // The warning names the file; the cases name it as "F".
  std::string path = dir / "vxkit.conf";
  for (size_t at; (at = outcome.warnings.find(path)) != std::string::npos;)
    outcome.warnings.replace(at, path.size(), "F");
  return outcome;
}

TEST(KitSetting, OneRuleForEveryLine) {
  struct Case {
    const char* content;
    const char* key;
    const char* expected;
    const char* warning;  // the warning's text after "<file>:<line>: ", or ""
  } cases[] = {
      {"UpdateLog = /a\nUPDATELOG = /b\n", "UpdateLog", "/b", ""},  // last line, any case
      {"updaterepositoryhost=ftp.example:2121", "UpdateRepositoryHost", "ftp.example:2121", ""},
      {"  UpdateLog\t=\t/d  \r\n", "UpdateLog", "/d", ""},
      {"ProductDirectory = \"/opt/my product\"\n", "ProductDirectory", "/opt/my product", ""},
      {"ProductDirectory = '/opt/x'\n", "ProductDirectory", "/opt/x", ""},
      {"ProductDirectory = \"/opt/x\n", "ProductDirectory", "\"/opt/x", ""},
      {"ProductDirectory = \"\"\n", "ProductDirectory", "", ""},
      {"# UpdateLog = /c\n   # x\nPasswordLocalPart = a#b\n", "PasswordLocalPart", "a#b", ""},
      {"# UpdateLog = /c\n", "UpdateLog", "default", ""},
      {"UpdateLog = /x\nProductDirectry = /p\n", "ProductDirectory", "default",
       "2: unknown key ProductDirectry"},
      {"UpdateLog /x\n", "UpdateLog", "default", "1: line without =: UpdateLog /x"},
      {"= /x\n", "UpdateLog", "default", "1: unknown key "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    std::string path = dir / "vxkit.conf";
    WriteFile(path, c.content);
    ScopedEnv conf("VXKIT_CONF", path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KitSetting(c.key, "default"), c.expected);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, *c.warning ? path + ":" + c.warning + "\n" : "");
  }
}

TEST(KitSettingNumber, RefusesAnyValueThatIsNotAWholeNumberInRange) {
  struct Case {
    const char* value;
    long expected;
  } cases[] = {{"7", 7},      {"86400", 86400}, {"+9", 9},   {"0", 60},
               {"-5", 60},    {"abc", 60},      {"12s", 60}, {"1e3", 60},
               {"0x10", 60},  {"86401", 60},    {"", 60},    {"99999999999999999999", 60},
               {"\"30\"", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Outcome outcome = NumberFor(std::string("# timeouts\nFtpStallTimeout = ") + c.value + "\n");
    EXPECT_EQ(outcome.value, std::to_string(c.expected));
    if (c.expected == 60) {
      std::string shown = *c.value ? c.value : "(empty)";
      EXPECT_EQ(outcome.warnings, "F:2: invalid number " + shown +
                                      " for FtpStallTimeout (a whole number from 1 to 86400); "
                                      "60 is used\n");
    } else {
      EXPECT_EQ(outcome.warnings, "");
    }
  }
}

TEST(KitSettingChoice, TakesOneOfTheChoicesInAnyCaseAndRefusesTheRest) {
  struct Case {
    const char* value;
    const char* expected;
    bool warned;
  } cases[] = {{"failure", "failure", false}, {"ALWAYS", "always", false},
               {"never", "never", false},     {"yes", "never", true},
               {"", "never", true},           {"failure ,always", "never", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir dir;
    std::string path = dir / "vxkit.conf";
    WriteFile(path, std::string("NotifyOn = ") + c.value + "\n");
    ScopedEnv conf("VXKIT_CONF", path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KitSettingChoice("NotifyOn", "never", {"never", "failure", "always"}), c.expected);
    std::string warnings = testing::internal::GetCapturedStderr();
    std::string shown = *c.value ? c.value : "(empty)";
    EXPECT_EQ(warnings, c.warned ? path + ":1: invalid value " + shown +
                                       " for NotifyOn (one of never, failure, always); never "
                                       "is used\n"
                                 : "");
  }
}

TEST(KitSetting, AnEnvironmentVariableOverridesEvenWhenEmpty) {
  const char* content = "ProductDirectory = /opt/file\nFtpStallTimeout = 7\n";
  {
    ScopedEnv set("ProductDirectory", "");
    EXPECT_EQ(TextFor(content, "productdirectory", "default").value, "");
  }
  {
    ScopedEnv set("ProductDirectory", nullptr);
    EXPECT_EQ(TextFor(content, "ProductDirectory", "default").value, "/opt/file");
  }
  ScopedEnv set("FtpStallTimeout", "abc");
  Outcome outcome = NumberFor(content);
  EXPECT_EQ(outcome.value, "60");
  EXPECT_EQ(outcome.warnings,
            "environment variable FtpStallTimeout: invalid number abc for FtpStallTimeout (a "
            "whole number from 1 to 86400); 60 is used\n");
}

TEST(KitSetting, ReadsTheFileOnceAndWarnsOnce) {
  TempDir dir;
  std::string path = dir / "vxkit.conf";
  WriteFile(path, "UpdateLog = /first\nUpdateLogg = x\n");
  ScopedEnv conf("VXKIT_CONF", path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(KitSetting("UpdateLog", ""), "/first");
  WriteFile(path, "UpdateLog = /second\n");
  EXPECT_EQ(KitSetting("UpdateLog", ""), "/first");
  EXPECT_EQ(KitSetting("ProductDirectory", "d"), "d");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ":2: unknown key UpdateLogg\n");
}

TEST(KitSetting, AFileThatCannotBeReadGivesTheDefaultsAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  testing_support::MakeDirs(dir / "dir.conf");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {{dir / "missing.conf", "No such file or directory"},
               {dir / "fifo.conf", "not a regular file"},
               {dir / "dir.conf", "not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv conf("VXKIT_CONF", c.path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KitSetting("UpdateLog", "default"), "default");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VXKIT_CONF names " + c.path + ": " + c.reason + "; the defaults are used\n");
  }
}

}  // namespace
