// Notification of a finished run: which runs NotifyOn lets through, the
// command's standard input and words, the mail handed to sendmail, and the
// warnings when a notification cannot be made.
#include "platform/kit/notify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/testsupport.h"

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const char kRecord[] = "{\"action\":\"apply\",\"success\":false}\n";

// A directory with a recording command and a sendmail stand-in: each
// writes its arguments and its standard input into files of its own.
struct Recorders {
  // The order of the members matters. They are initialised as declared, so dir must exist before
  // bin is built from it, and bin before command and path; they are destroyed in reverse, so the
  // directory outlasts the variables that name it.
  TempDir dir;
  std::string bin = dir / "bin";
  std::string command = bin + "/record-notice";
  // bin stands first so that its sendmail is found ahead of an installed one; /usr/bin and /bin
  // stay for cat and false.
  ScopedEnv path{"PATH", bin + ":/usr/bin:/bin"};
  // An empty settings file: the settings come from the environment alone.
  ScopedEnv conf{"VXKIT_CONF", dir / "none.conf"};

  Recorders() {
    WriteFile(dir / "none.conf", "");
    testing_support::MakeDirs(bin);
    Script(command, "notice");
    Script(bin + "/sendmail", "mail");
  }
  void Script(const std::string& path, const std::string& name) {
    // printf puts each argument on a line of its own, which shows where one word ends and the next
    // begins; cat then reads standard input to its end.
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.path() + "/" + name +
                        ".args\ncat > " + dir.path() + "/" + name + ".input\n");
    chmod(path.c_str(), 0755);
  }
  // The scripts create their files even for empty input, so "(none)" means that the script was not
  // run at all.
  std::string Got(const std::string& file) const {
    return Exists(dir / file) ? ReadFile(dir / file) : "(none)";
  }
};

RunNotice FailedApply() {
  RunNotice notice;
  notice.Program = "vxfix";
  notice.Success = false;
  notice.Summary = "apply of /srv/fix1 failed: the disk is full (status 16)";
  notice.Record = kRecord;
  notice.Fields = {{"VXKIT_ACTION", "apply"}, {"VXKIT_LEVEL_AFTER", "KARV041"}};
  return notice;
}

TEST(NotifyRun, NotifyOnChoosesTheRuns) {
  struct Case {
    const char* on;  // nullptr: not set
    bool success;
    bool notified;
  } cases[] = {
      {nullptr, false, false},     {"never", false, false}, {"failure", false, true},
      {"failure", true, false},    {"always", true, true},  {"always", false, true},
      {"sometimes", false, false},  // refused with a warning: the default, never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on ? c.on : "(unset)") + (c.success ? " success" : " failure"));
    // Made anew for each case, so a file written in one case cannot pass for a notification in the
    // next.
    Recorders recorders;
    ScopedEnv on("NotifyOn", c.on);
    ScopedEnv command("NotifyCommand", recorders.command);
    RunNotice notice = FailedApply();
    notice.Success = c.success;
    testing::internal::CaptureStderr();
    EXPECT_EQ(NotifyRun(notice), c.notified ? 1 : 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorders.Got("notice.input"), c.notified ? kRecord : "(none)");
  }
}

TEST(NotifyRun, TheCommandGetsTheRecordOnStandardInputAndItsWordsWithoutAShell) {
  Recorders recorders;
  ScopedEnv on("NotifyOn", "failure");
  // A shell would expand $HOME and split at ";": the words arrive as written.
  ScopedEnv command("NotifyCommand", "  record-notice\t--tag $HOME;x  ");
  // The blanks and the tab only separate, which leaves three words: record-notice, found along
  // PATH in bin, then --tag and $HOME;x as its arguments.
  EXPECT_EQ(NotifyRun(FailedApply()), 1);
  EXPECT_EQ(recorders.Got("notice.input"), kRecord);
  EXPECT_EQ(recorders.Got("notice.args"), "--tag\n$HOME;x\n");
}

TEST(NotifyRun, SendmailGetsTheSummaryForOneAddress) {
  Recorders recorders;
  ScopedEnv on("NotifyOn", "always");
  ScopedEnv mail("NotifyMail", "ops@example.org");
  RunNotice notice = FailedApply();
  notice.Summary += "\nBcc: someone@example.org";  // a line end never makes a header
  EXPECT_EQ(NotifyRun(notice), 1);
  // With -i a line holding a single dot does not end the message, and -- keeps the address from
  // being read as an option.
  EXPECT_EQ(recorders.Got("mail.args"), "-i\n--\nops@example.org\n");
  std::string message = recorders.Got("mail.input");
  // Cuts the message after its first empty line, so the headers are compared as a whole and a
  // separate Bcc line would show. Without an empty line npos + 2 wraps to 1, and the comparison
  // fails on a single character.
  EXPECT_EQ(message.substr(0, message.find("\n\n") + 2),
            "To: ops@example.org\n"
            "Subject: vxfix: apply of /srv/fix1 failed: the disk is full (status 16) Bcc: "
            "someone@example.org\n"
            "Auto-Submitted: auto-generated\n"
            "Content-Type: text/plain; charset=UTF-8\n\n");
  EXPECT_NE(message.find("\naction: apply\nlevel_after: KARV041\n"), std::string::npos) << message;
}

// Each case spoils one of the two notifications and leaves the other able to go, so sent is 1
// throughout; the command false does start, but its status 1 keeps it from counting.
TEST(NotifyRun, ANotificationThatCannotBeMadeIsSaidAndTheOtherStillGoes) {
  struct Case {
    const char* command;
    const char* mail;
    bool sendmail;
    int sent;
    const char* warning;
  } cases[] = {
      {"no-such-notifier", "ops@example.org", true, 1,
       "vxfix: NotifyCommand no-such-notifier could not be started: No such file or directory\n"},
      {"false", "ops@example.org", true, 1, "vxfix: NotifyCommand false ended with status 1\n"},
      {"record-notice", "-oQ/tmp/x", true, 1,
       "vxfix: NotifyMail -oQ/tmp/x is refused: one address, without blanks, quotes, commas or a "
       "leading -\n"},
      {"record-notice", "a@b, c@d", true, 1,
       "vxfix: NotifyMail a@b, c@d is refused: one address, without blanks, quotes, commas or a "
       "leading -\n"},
      {"record-notice", "ops@example.org", false, 1,
       "vxfix: NotifyMail is set, but no sendmail is installed: no mail was sent\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " / " + c.mail);
    Recorders recorders;
    if (!c.sendmail) std::remove((recorders.bin + "/sendmail").c_str());
    // sendmail is also looked for in these two directories, outside PATH, where the test cannot
    // hide it. The case is the last, so the others have run before the skip ends the test.
    if (!c.sendmail && (Exists("/usr/sbin/sendmail") || Exists("/usr/lib/sendmail")))
      GTEST_SKIP() << "a sendmail is installed on this machine";
    ScopedEnv on("NotifyOn", "failure");
    ScopedEnv command("NotifyCommand", c.command);
    ScopedEnv mail("NotifyMail", c.mail);
    testing::internal::CaptureStderr();
    EXPECT_EQ(NotifyRun(FailedApply()), c.sent);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
  }
}

}  // namespace
