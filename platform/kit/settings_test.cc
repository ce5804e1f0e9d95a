// Settings: one rule for the file and the environment, and a warning for
// every line or value that is refused.
#include "platform/kit/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/testsupport.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Every warning begins with the program's name.
const std::string kPrefix = std::string(program_invocation_short_name) + ": ";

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
  // The file is read, and its warnings written, inside the first request for a setting, so capture
  // has to start before KitSetting is called.
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.value = KitSetting(key, defaultValue);
  outcome.warnings = testing::internal::GetCapturedStderr();
  return outcome;
}

// Asks with the default and range that the kit's table gives FtpStallTimeout. A bad value is
// therefore refused while the file is parsed and never stored, and the reader finds no value and
// returns 60.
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
  // The search starts over after each replacement and ends because "F" cannot contain the longer
  // path it replaces.
  for (size_t at; (at = outcome.warnings.find(path)) != std::string::npos;)
    outcome.warnings.replace(at, path.size(), "F");
  return outcome;
}

// Entries are stored under the table's spelling and searched from the last to the first, so
// UPDATELOG = /b beats the earlier UpdateLog = /a. A lone opening quote stays in the value, since
// quotes are removed only as a matching pair. The "#" in a#b survives because only the first
// character of a trimmed line can start a comment.
TEST(KitSetting, OneRuleForEveryLine) {
  struct Case {
    const char* content;
    const char* key;
    const char* expected;
    // For "= /x" the key is empty, so the expected text ends in the blank after "key".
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
    // The whole captured output is compared, so a case that expects no warning also fails on an
    // unrelated one.
    EXPECT_EQ(warnings, *c.warning ? kPrefix + path + ":" + c.warning + "\n" : "");
  }
}

// strtol in base 10 stops at the "s" of 12s, the "e" of 1e3 and the "x" of 0x10, and any rest
// refuses the value as a whole. -5, 0 and 86401 parse but lie outside 1 to 86400, and the twenty
// nines overflow a long and set errno. +9 passes because a digit follows the sign, and "30" loses
// its quotes before the check.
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
    // An expected 60 marks a refused value here, because no case writes 60 itself. A new case with
    // the valid value 60 would wrongly be expected to warn.
    if (c.expected == 60) {
      std::string shown = *c.value ? c.value : "(empty)";
      EXPECT_EQ(outcome.warnings, kPrefix + "F:2: invalid number " + shown +
                                      " for FtpStallTimeout (a whole number from 1 to 86400); "
                                      "60 is used\n");
    } else {
      EXPECT_EQ(outcome.warnings, "");
    }
  }
}

// ALWAYS passes the check at parsing and is stored as written; the lower case comes from the
// caller's list, whose spelling is returned. The value is compared whole with each choice, so
// "failure ,always" matches none even though it contains two of them.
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
    // This warning is written while the file is parsed, so its list follows the order in the kit's
    // table, not the order of the choices passed above.
    EXPECT_EQ(warnings, c.warned ? kPrefix + path + ":1: invalid value " + shown +
                                       " for NotifyOn (one of never, failure, always); never "
                                       "is used\n"
                                 : "");
  }
}

TEST(KitSetting, AnEnvironmentVariableOverridesEvenWhenEmpty) {
  const char* content = "ProductDirectory = /opt/file\nFtpStallTimeout = 7\n";
  {
    // A variable set to nothing still makes getenv return a pointer, so the empty text wins over
    // /opt/file. The key is asked for in lower case because it is turned into the table's spelling
    // before the environment is searched.
    ScopedEnv set("ProductDirectory", "");
    EXPECT_EQ(TextFor(content, "productdirectory", "default").value, "");
  }
  {
    // Null leaves the variable unset for this block, so that the file's line decides even if the
    // test was started with ProductDirectory set.
    ScopedEnv set("ProductDirectory", nullptr);
    EXPECT_EQ(TextFor(content, "ProductDirectory", "default").value, "/opt/file");
  }
  // A refused variable does not uncover the file's valid 7: the lookup gives up at the refused
  // value before it reaches the file's entries, and the default 60 is the result.
  ScopedEnv set("FtpStallTimeout", "abc");
  Outcome outcome = NumberFor(content);
  EXPECT_EQ(outcome.value, "60");
  // A refusal is remembered for the whole process by origin and key, and this origin names no
  // file. Another test in the same process that expects a warning for this variable would see
  // none, even with a new settings file.
  EXPECT_EQ(outcome.warnings,
            kPrefix +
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
  // The path stays the same, so the parsed entries are kept and the new content is not seen; only
  // another path in VXKIT_CONF causes a new read.
  WriteFile(path, "UpdateLog = /second\n");
  EXPECT_EQ(KitSetting("UpdateLog", ""), "/first");
  EXPECT_EQ(KitSetting("ProductDirectory", "d"), "d");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kPrefix + path + ":2: unknown key UpdateLogg\n");
}

TEST(KitSetting, AFileThatCannotBeReadGivesTheDefaultsAtOnce) {
  TempDir dir;
  // The FIFO has no writer, so a blocking open would wait here forever. The reader opens it
  // without blocking and then refuses it by its type, as it does the directory, which also opens
  // for reading.
  ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  testing_support::MakeDirs(dir / "dir.conf");
  struct Case {
    std::string path;
    // A missing file is warned about here because VXKIT_CONF names it; the kit's own default file
    // may be absent without a word.
    const char* reason;
  } cases[] = {{dir / "missing.conf", "No such file or directory"},
               {dir / "fifo.conf", "not a regular file"},
               {dir / "dir.conf", "not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv conf("VXKIT_CONF", c.path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KitSetting("UpdateLog", "default"), "default");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        kPrefix + "VXKIT_CONF names " + c.path + ": " + c.reason + "; the defaults are used\n");
  }
}

// A value holding a control character is refused as a whole, whatever the
// reader: a NUL would cut it into another path, a line end would add a line
// to a file written from it.  The warning shows the bytes as escapes.
TEST(KitSetting, AValueWithAControlCharacterIsRefusedForTheDefault) {
  struct Case {
    // A std::string because the first case holds a NUL. Its length of 28 is given explicitly and
    // counts the NUL and the line end; without it the text would stop after /x.
    std::string line;  // of the file
    const char* key;
    const char* environment;  // the key's environment variable, or null
    // Control characters are looked for before the number is parsed, so "7\x0b" gets this warning
    // and not the one for an invalid number. The \x0b is still there to be found because trimming
    // removes only blanks, tabs, \r and \n.
    std::string warning;      // after "<program>: <origin>: "
  } cases[] = {
      {std::string("ProductDirectory = /x\0/evil\n", 28), "ProductDirectory", nullptr,
       "ProductDirectory holds a control character; the default is used"},
      {"ProductDirectory = /x\x1b[31m\n", "ProductDirectory", nullptr,
       "ProductDirectory holds a control character; the default is used"},
      {"FtpStallTimeout = 7\x0b\n", "FtpStallTimeout", nullptr,
       "FtpStallTimeout holds a control character; 60 is used"},
      {"", "ProductDirectory", "/y\x0c",
       "ProductDirectory holds a control character; the "
       "default is used"},
      {"Product\x1b]0;x\x07 = 1\n", "ProductDirectory", nullptr,
       "unknown key Product\\x1B]0;x\\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // With null the variable is unset, so an inherited value cannot hide the file's line that the
    // case is about.
    ScopedEnv environment(c.key, c.environment);
    bool number = std::string(c.key) == "FtpStallTimeout";
    Outcome outcome = number ? NumberFor(c.line) : TextFor(c.line, c.key, "default");
    EXPECT_EQ(outcome.value, number ? "60" : "default");
    std::string origin = c.environment ? std::string("environment variable ") + c.key : ":1";
    std::string tail = origin + ": " + c.warning + "\n";
    // Only the start and the end are compared, because TextFor does not hand out the temporary
    // path that stands between them. The size check comes first, since the subtraction below would
    // wrap around for a shorter text.
    EXPECT_EQ(outcome.warnings.rfind(kPrefix, 0), 0u) << outcome.warnings;
    ASSERT_GE(outcome.warnings.size(), tail.size()) << outcome.warnings;
    EXPECT_EQ(outcome.warnings.substr(outcome.warnings.size() - tail.size()), tail);
  }
}

// Every known key's value is checked when the file is read, whichever key
// the program asks for; 200,000 faults give 20 lines and their count.
TEST(KitSetting, EveryFaultIsWarnedOnceAndTheFlowIsCapped) {
  TempDir dir;
  std::string path = dir / "vxkit.conf";
  std::string lines = "FtpConnections = 99\nNotifyOn = sometimes\n";
  for (int i = 0; i < 200000; ++i) lines += "NoSuchKey" + std::to_string(i) + " = x\n";
  WriteFile(path, lines);
  ScopedEnv conf("VXKIT_CONF", path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(KitSetting("UpdateLog", "default"), "default");
  // The refused 99 was never stored, so this call finds no value, returns 8 and adds no second
  // warning.
  EXPECT_EQ(KitSettingNumber("FtpConnections", 8, 1, 16), 8);
  std::string warnings = testing::internal::GetCapturedStderr();
  std::vector<std::string> shown;
  for (size_t at = 0, end; (end = warnings.find('\n', at)) != std::string::npos; at = end + 1)
    shown.push_back(warnings.substr(at, end - at));
  // Twenty warnings and the closing count make 21 lines.
  ASSERT_EQ(shown.size(), 21u) << warnings;
  EXPECT_EQ(shown[0], kPrefix + path +
                          ":1: invalid number 99 for FtpConnections (a whole number from 1 to "
                          "16); 8 is used");
  EXPECT_EQ(shown[1], kPrefix + path +
                          ":2: invalid value sometimes for NotifyOn (one of never, failure, "
                          "always); never is used");
  EXPECT_EQ(shown[19], kPrefix + path + ":20: unknown key NoSuchKey17");
  EXPECT_EQ(shown[20], kPrefix + path + ": 199982 more warnings about the settings are not shown");
}

// A program the kit starts after this one has read its settings says
// nothing of the same file again; of another file it still does.
TEST(KitSetting, AChildOfAProgramThatWarnedStaysSilentAboutTheSameFile) {
  TempDir dir;
  std::string path = dir / "vxkit.conf";
  WriteFile(path, "ProductDirectry = /p\n");
  ScopedEnv conf("VXKIT_CONF", path);
  struct Case {
    const char* marker;
    bool warned;
  } cases[] = {{nullptr, true}, {"/another/vxkit.conf", true}, {"", true}, {"=", false}};
  for (const Case& c : cases) {
    // "=" stands for the path of this test's own file, which is known only at run time. Null has
    // to remove the marker, because an earlier test that read settings in this process has set it
    // and the child would inherit it.
    ScopedEnv marker("VXKIT_SETTINGS_WARNED",
                     c.marker && std::string(c.marker) == "=" ? path.c_str() : c.marker);
    testing_support::RunOptions options;
    options.setEnv = {{"VXKIT_CONF", path}, {"SETTINGS_CHILD", "1"}};
    // The test binary runs itself with only the child test selected. A new process is needed
    // because the parsed file and the warnings already given are kept per process.
    testing_support::RunResult run =
        testing_support::Run("/proc/self/exe", {"--gtest_filter=SettingsChild.*"}, options);
    EXPECT_EQ(run.err.find("unknown key ProductDirectry") != std::string::npos, c.warned)
        << (c.marker ? c.marker : "(unset)") << "\n"
        << run.err;
  }
}

// Reads the settings as a program does; the parent test above runs it.
TEST(SettingsChild, ReadsTheSettings) {
  // In an ordinary run of all tests the variable is not set and this test is skipped; only the
  // parent's call sets it.
  if (std::getenv("SETTINGS_CHILD") == nullptr) GTEST_SKIP() << "run by the test above";
  // The result does not matter: asking for any key reads the whole file, and the parent looks for
  // the warning on standard error.
  KitSetting("UpdateLog", "");
}

// Every known key with the value in effect and where it comes from: the
// file's line, the environment, the default (also for a refused value).
TEST(KitSettingsInEffect, NamesEachKeysValueAndOrigin) {
  TempDir dir;
  std::string path = dir / "vxkit.conf";
  WriteFile(path, "# kit\nProductDirectory = /opt/p\nFtpConnections = 0\nUpdateLog = /l\n");
  ScopedEnv conf("VXKIT_CONF", path);
  ScopedEnv environment("UpdateLog", "/from/env");
  testing::internal::CaptureStderr();
  std::vector<KitSettingInEffect> settings = KitSettingsInEffect();
  testing::internal::GetCapturedStderr();
  struct Case {
    const char* key;
    std::string value;
    std::string origin;
  } cases[] = {
      {"ProductDirectory", "/opt/p", path + ":2"},
      {"FtpConnections", "8", "default"},
      {"UpdateLog", "/from/env", "environment"},
      {"UpdateRepositoryHost", "localhost", "default"},
  };
  for (const Case& c : cases) {
    // Without this flag a key missing from the result would pass unnoticed, as the loop would
    // compare nothing.
    bool found = false;
    for (const KitSettingInEffect& setting : settings) {
      if (setting.key != c.key) continue;
      found = true;
      EXPECT_EQ(setting.value, c.value) << c.key;
      EXPECT_EQ(setting.origin, c.origin) << c.key;
    }
    EXPECT_TRUE(found) << c.key;
  }
  EXPECT_TRUE(KitSettingsHaveFault());
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_EQ(PrintKitSettings(out), 1);
  // The text and size of a memory stream are valid only after a flush or close, so the stream is
  // closed before they are read. The buffer then belongs to the caller and is freed once copied.
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  EXPECT_NE(printed.find("ProductDirectory = /opt/p  (" + path + ":2)\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("FtpConnections = 8  (default)\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("UpdateLog = /from/env  (environment)\n"), std::string::npos);

  WriteFile(dir / "good.conf", "ProductDirectory = /opt/p\n");
  // The new path replaces the parsed settings together with their fault, so the refused
  // FtpConnections of the first file no longer counts.
  ScopedEnv good("VXKIT_CONF", dir / "good.conf");
  EXPECT_FALSE(KitSettingsHaveFault());
}

}  // namespace
