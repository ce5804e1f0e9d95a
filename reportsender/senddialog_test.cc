// The Send Problem Determination Info dialog as a user meets it: offscreen,
// driven through Qt input events, sending to a real FTP server on
// 127.0.0.1 with the kit's FTP module (or, for failures the real module
// cannot produce, a stand-in FTPAPI put on LIBPATH).
#include "reportsender/senddialog.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reportsender/resources.h"
#include "reportsender/startup.h"
#include "testing/dialogdriver.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"

using dialogdriver::DialogDriver;
using dialogdriver::KEY_ESCAPE;
using dialogdriver::KEY_F1;
using dialogdriver::MessageBoxInfo;
using testing_support::BuildPath;
using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

char HelpName[] = "VXPDSEND.HLP";
char MissingHelpName[] = "NOSUCH.HLP";

const char kReportDirectory[] = "ps/toquarn/vx2";

// Every byte value, CR LF and lone LF included, so that any text-mode
// conversion on the way shows.
std::string ReportContent(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  if (size > 4) content.replace(0, 4, "\r\n\n\r");
  return content;
}

std::string WindowText(HWND dialog, ULONG id) {
  char text[1024];
  WinQueryWindowText(WinWindowFromID(dialog, id), sizeof text, text);
  return text;
}

// What the stand-in FTPAPI is told by the environment.
const char* const kFakeSettings[] = {"FAKE_FTPAPI_ERRNO", "FAKE_FTPAPI_BLOCK",
                                     "FAKE_FTPAPI_RECORD"};

class VxpdsendDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(serverRoot / kReportDirectory);
    unsetenv("LIBPATH");
    for (const char* name : kFakeSettings) unsetenv(name);
    unsetenv("ProblemReportHost");
    HelpFileName = HelpName;
  }

  void TearDown() override {
    unsetenv("LIBPATH");
    for (const char* name : kFakeSettings) unsetenv(name);
    unsetenv("ProblemReportHost");
    HelpFileName = nullptr;
  }

  void StartServer(const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(server.Start(serverRoot.path(), options));
    setenv("ProblemReportHost", server.Host().c_str(), 1);
  }

  // The stand-in FTPAPI (testing/fakeftpapi.cc) as one kind of failing
  // service: "errno40" (FTPPUT fails with code 40), "noerrno" (no FTPERRNO
  // exported), "noput" (no FTPPUT exported) or "blocking" (FTPPUT runs until
  // it is logged off or stopped, then fails with code 6).
  void UseStubModule(const std::string& kind) {
    std::string exports = kind == "noerrno" ? "noerrno" : kind == "noput" ? "bare" : "full";
    std::string directory = BuildPath("tests/fakeftpapi/" + exports);
    ASSERT_TRUE(Exists(directory + "/libftpapi.so")) << directory;
    setenv("LIBPATH", directory.c_str(), 1);
    setenv("ProblemReportHost", "127.0.0.1", 1);
    if (kind == "errno40") setenv("FAKE_FTPAPI_ERRNO", "40", 1);
    if (kind == "blocking") {
      setenv("FAKE_FTPAPI_ERRNO", "6", 1);
      setenv("FAKE_FTPAPI_BLOCK", "1", 1);
    }
  }

  std::string MakeReport(const std::string& name, size_t size) {
    std::string path = local / name;
    WriteFile(path, ReportContent(size));
    return path;
  }

  // An existing file whose path, 260 bytes, just does not fit the transfer
  // record, though it fits the entry field.
  std::string MakeTooLongPath() {
    std::string deep = local.path();
    while (deep.size() < 200) {
      deep += "/dddddddddddddddddddddddddddddd";
      MakeDirs(deep);
    }
    std::string path = deep + "/" + std::string(255 - deep.size(), 'x') + ".RAM";
    WriteFile(path, "x");
    EXPECT_EQ(260u, path.size());
    return path;
  }

  std::string Received(const std::string& name) {
    return ReadFile(serverRoot / (std::string(kReportDirectory) + "/" + name));
  }
  std::vector<std::string> ReceivedNames() { return ListDir(serverRoot / kReportDirectory); }

  // Runs dialog 100 as the program does, with chosen as creation data.
  ULONG RunDialog(const char* chosen, const std::function<void(HWND)>& script,
                  int timeoutMs = 60000) {
    return driver.RunDialog(
        SendDlgProc, IDD_SENDPD, const_cast<char*>(chosen),
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_SENDPD);
          ASSERT_NE(0u, dialog);
          script(dialog);
        },
        timeoutMs);
  }

  // Runs the program's start-up with these arguments (argv[1...]).
  long RunProgram(const std::vector<std::string>& arguments,
                  const std::function<void(HWND)>& script) {
    std::vector<std::string> words = {BuildPath("bin/vxpdsend")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    long result = driver.Run(
        [&] {
          return static_cast<long>(SendProgramMain(static_cast<int>(words.size()), argv.data()));
        },
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_SENDPD);
          ASSERT_NE(0u, dialog);
          script(dialog);
        });
    // The start-up made and released a help file name of its own.
    HelpFileName = HelpName;
    return result;
  }

  bool WaitForStatus(HWND dialog, const std::string& text, int timeoutMs = 20000) {
    return driver.WaitUntil([&] { return WindowText(dialog, IDC_STATUS) == text; }, timeoutMs);
  }

  // A transfer's last status is shown, and the transfer has ended: its end
  // (Send enabled, Cancel disabled) is a message of its own that comes
  // after the status.
  bool WaitForOutcome(HWND dialog, const std::string& text) {
    return WaitForStatus(dialog, text) && driver.WaitUntil([&] {
      return WinIsWindowEnabled(WinWindowFromID(dialog, IDC_SEND)) &&
             !WinIsWindowEnabled(WinWindowFromID(dialog, DID_CANCEL));
    });
  }

  // The buttons as the state table has them.
  void ExpectButtons(HWND dialog, bool send, bool cancel) {
    EXPECT_EQ(send, driver.Enabled(dialog, IDC_SEND));
    EXPECT_EQ(cancel, driver.Enabled(dialog, DID_CANCEL));
  }

  TempDir local;
  TempDir serverRoot;
  FtpServer server;
  DialogDriver driver;
};

TEST_F(VxpdsendDialog, LooksLikeItsTemplate) {
  MakeDirs(local / "pd");
  std::string file = MakeReport("pd/0001.RAM", 100);
  RunDialog(nullptr, [&](HWND dialog) {
    EXPECT_EQ("Send Problem Determination Info", driver.Title(dialog));
    EXPECT_EQ(driver.FrameButtons(dialog), "title close minimize");
    struct Label {
      ULONG id;
      const char* text;
    } labels[] = {
        {IDC_SOURCEGROUP, "~PD source file"},
        {IDC_STATUSGROUP, "Transmission status"},
        {IDC_SOURCEFILE, ""},
        {IDC_FIND, "~Find..."},
        {IDC_STATUS, "Not ready"},
        {IDC_SEND, "~Send"},
        {DID_CANCEL, "Cancel"},
        {IDC_HELP, "Help"},
    };
    std::vector<dialogdriver::ControlInfo> controls = driver.Controls(dialog);
    ASSERT_EQ(sizeof labels / sizeof labels[0], controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
      SCOPED_TRACE(labels[i].text);
      EXPECT_EQ(labels[i].id, controls[i].id);
      EXPECT_EQ(labels[i].text, controls[i].text);
      EXPECT_TRUE(controls[i].visible);
      EXPECT_LE(controls[i].textWidth, controls[i].cx);
    }
    EXPECT_TRUE(driver.HasIcon(dialog));
    ExpectButtons(dialog, false, false);
    SWP desktop;
    driver.OnWindowThread([&] { WinQueryWindowPos(HWND_DESKTOP, &desktop); });
    SWP position = driver.Position(dialog);
    EXPECT_EQ(position.x, desktop.cx / 2 - position.cx / 2);
    EXPECT_EQ(position.y, desktop.cy / 2 - position.cy / 2);
    if (const char* directory = std::getenv("VXKIT_SCREENSHOT_DIR")) {
      driver.Type(dialog, IDC_SOURCEFILE, file);
      ASSERT_TRUE(WaitForStatus(dialog, "Ready to send 0001.RAM"));
      EXPECT_TRUE(driver.Screenshot(dialog, std::string(directory) + "/vxpdsend.png"));
    }
  });
}

// No title or text is hidden under another control and nothing crosses
// its group's frame, at the default font and at 16 points (the test runs
// at several display scales too).
TEST_F(VxpdsendDialog, KeepsItsLayoutAtAnyFont) {
  for (int points : {0, 16}) {
    SCOPED_TRACE(points);
    driver.SetFontPoints(points);
    RunDialog(nullptr, [&](HWND dialog) {
      EXPECT_EQ(driver.LayoutFaults(dialog), std::vector<std::string>());
    });
  }
  driver.SetFontPoints(0);
}

// The same file reaches the report directory byte for byte however it is
// named: on the command line, typed, or picked with Find.  The directory
// holds a blank, which survives only if the path goes to FTPPUT as it was
// entered.
TEST_F(VxpdsendDialog, SendsTheFileByteForByteHoweverItIsNamed) {
  StartServer();
  MakeDirs(local / "pd files");
  std::string path = MakeReport("pd files/0001.RAM", 300 * 1024 + 17);
  std::string content = ReadFile(path);

  enum Way { COMMAND_LINE, TYPED, FOUND };
  for (Way way : {COMMAND_LINE, TYPED, FOUND}) {
    SCOPED_TRACE(way);
    std::remove((serverRoot / kReportDirectory).append("/0001.RAM").c_str());
    auto send = [&](HWND dialog) {
      if (way == TYPED) {
        driver.Type(dialog, IDC_SOURCEFILE, path);
      } else if (way == FOUND) {
        driver.Click(dialog, IDC_FIND);
        ASSERT_TRUE(driver.WaitForFileDialog());
        EXPECT_EQ("Available PD Source Files", driver.FileDialogTitle());
        driver.ChooseFile(path);
      }
      ASSERT_TRUE(WaitForStatus(dialog, "Ready to send 0001.RAM"));
      EXPECT_EQ(path, driver.Text(dialog, IDC_SOURCEFILE));
      ExpectButtons(dialog, true, false);
      driver.Click(dialog, IDC_SEND);
      ASSERT_TRUE(WaitForOutcome(dialog, "Transfer of 0001.RAM complete"));
      ExpectButtons(dialog, true, false);
      driver.Close(dialog);
      EXPECT_TRUE(driver.WaitForDialogGone(dialog));
    };
    if (way == COMMAND_LINE) {
      EXPECT_EQ(0, RunProgram({path}, send));
    } else {
      EXPECT_EQ(static_cast<ULONG>(DID_CANCEL), RunDialog(nullptr, send));
    }
    EXPECT_EQ(std::vector<std::string>{"0001.RAM"}, ReceivedNames());
    EXPECT_TRUE(Received("0001.RAM") == content);
  }
}

// What FTPPUT is given: the host setting, the anonymous user with the
// password from PasswordLocalPart, no account, the local path exactly as
// typed, the server name from its last component, and an image transfer.
TEST_F(VxpdsendDialog, HandsFtpPutThePathAsEntered) {
  UseStubModule("errno40");
  setenv("ProblemReportHost", "reports.example:2121", 1);
  setenv("PasswordLocalPart", "tester", 1);
  std::string record = local / "record";
  setenv("FAKE_FTPAPI_RECORD", record.c_str(), 1);
  MakeDirs(local / "pd");
  MakeReport("pd/0001.RAM", 10);
  std::string typed = local.path() + "//pd/./0001.RAM";

  RunDialog(nullptr, [&](HWND dialog) {
    driver.Type(dialog, IDC_SOURCEFILE, typed);
    ASSERT_TRUE(WaitForStatus(dialog, "Ready to send 0001.RAM"));
    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForStatus(dialog, "FTP: OS/2 error 40 occurred"));
  });
  unsetenv("PasswordLocalPart");

  std::string text = ReadFile(record);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(7u, lines.size()) << text;
  EXPECT_EQ("reports.example:2121", lines[0]);
  EXPECT_EQ("anonymous", lines[1]);
  EXPECT_EQ(0u, lines[2].rfind("tester@", 0)) << lines[2];
  EXPECT_EQ("(none)", lines[3]);
  EXPECT_EQ(typed, lines[4]);
  EXPECT_EQ("/ps/toquarn/vx2/0001.RAM", lines[5]);
  EXPECT_EQ("3", lines[6]);
}

TEST_F(VxpdsendDialog, TakesOnlyASendableFileFromTheCommandLine) {
  std::string file = MakeReport("0001.RAM", 100);
  MakeDirs(local / "DIR.RAM");
  std::string tooLong = MakeTooLongPath();

  struct Case {
    std::vector<std::string> arguments;
    std::string entry;
    std::string status;
    bool send;
  } cases[] = {
      {{file}, file, "Ready to send 0001.RAM", true},
      {{file, "ignored", "also ignored"}, file, "Ready to send 0001.RAM", true},
      {{local / "MISSING.RAM"}, "", "Not ready", false},
      {{local / "DIR.RAM"}, "", "Not ready", false},
      {{tooLong}, "", "Not ready", false},
      {{}, "", "Not ready", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(0, RunProgram(c.arguments, [&](HWND dialog) {
                EXPECT_EQ(c.entry, driver.Text(dialog, IDC_SOURCEFILE));
                EXPECT_EQ(c.status, driver.Text(dialog, IDC_STATUS));
                ExpectButtons(dialog, c.send, false);
                // The help file named after the program is found.
                EXPECT_TRUE(driver.Enabled(dialog, IDC_HELP));
                driver.Close(dialog);
              }));
  }
}

TEST_F(VxpdsendDialog, EntryChangesChooseBetweenReadyAndNotReady) {
  std::string file = MakeReport("0002.RAM", 100);
  std::string tooLong = MakeTooLongPath();
  MakeDirs(local / "DIR.RAM");
  RunDialog(file.c_str(), [&](HWND dialog) {
    EXPECT_EQ("Ready to send 0002.RAM", driver.Text(dialog, IDC_STATUS));
    driver.ClearText(dialog, IDC_SOURCEFILE);
    EXPECT_TRUE(WaitForStatus(dialog, "Not ready"));
    ExpectButtons(dialog, false, false);
    driver.Type(dialog, IDC_SOURCEFILE, local / "DIR.RAM");
    EXPECT_TRUE(WaitForStatus(dialog, "Not ready"));
    ExpectButtons(dialog, false, false);
    driver.ClearText(dialog, IDC_SOURCEFILE);
    driver.Type(dialog, IDC_SOURCEFILE, tooLong);
    EXPECT_TRUE(WaitForStatus(dialog, "Not ready"));
    EXPECT_EQ(tooLong, driver.Text(dialog, IDC_SOURCEFILE));
    ExpectButtons(dialog, false, false);
    driver.ClearText(dialog, IDC_SOURCEFILE);
    driver.Type(dialog, IDC_SOURCEFILE, file);
    EXPECT_TRUE(WaitForStatus(dialog, "Ready to send 0002.RAM"));
    ExpectButtons(dialog, true, false);
  });
  EXPECT_TRUE(driver.MessageBoxesShown().empty());
}

// After a transfer Send stays enabled whatever the entry holds; a path that
// does not fit the transfer record is then refused, not cut short.
TEST_F(VxpdsendDialog, SendRefusesAPathTooLongForTheRecord) {
  UseStubModule("blocking");
  std::string file = MakeReport("0010.RAM", 100);
  std::string tooLong = MakeTooLongPath();
  RunDialog(file.c_str(), [&](HWND dialog) {
    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForStatus(dialog, "Sending 0010.RAM"));
    driver.ClearText(dialog, IDC_SOURCEFILE);
    driver.Type(dialog, IDC_SOURCEFILE, tooLong);
    EXPECT_EQ("Sending 0010.RAM", driver.Text(dialog, IDC_STATUS));
    driver.Click(dialog, DID_CANCEL);
    ASSERT_EQ("Transfer aborted", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);
    driver.Click(dialog, IDC_SEND);
    EXPECT_EQ("Not ready", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, false, false);
  });
}

TEST_F(VxpdsendDialog, ReportsAMissingOrSilentFtpService) {
  std::string file = MakeReport("0003.RAM", 100);
  std::string empty = local / "nomodules";
  MakeDirs(empty);
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"FTPAPI absent", [&] { setenv("LIBPATH", empty.c_str(), 1); }},
      {"host does not answer",
       [&] {
         setenv("ProblemReportHost",
                ("127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort())).c_str(), 1);
       }},
      {"FTPPUT missing", [&] { UseStubModule("noput"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("LIBPATH");
    c.arrange();
    RunDialog(file.c_str(), [&](HWND dialog) {
      driver.Click(dialog, IDC_SEND);
      EXPECT_TRUE(WaitForStatus(dialog, "FTP service not available"));
      EXPECT_TRUE(
          driver.WaitUntil([&] { return WinIsWindowEnabled(WinWindowFromID(dialog, IDC_SEND)); }));
      ExpectButtons(dialog, true, false);
    });
  }
}

TEST_F(VxpdsendDialog, ShowsWhyFtpPutFailed) {
  std::string file = MakeReport("0004.RAM", 100);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* status;
  } cases[] = {
      {"login refused", [&] { StartServer({"--refuse-login"}); }, "FTP: login failed"},
      {"code 40", [&] { UseStubModule("errno40"); }, "FTP: OS/2 error 40 occurred"},
      {"no FTPERRNO", [&] { UseStubModule("noerrno"); },
       "An FTP error occurred during transmission"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("LIBPATH");
    c.arrange();
    RunDialog(file.c_str(), [&](HWND dialog) {
      driver.Click(dialog, IDC_SEND);
      EXPECT_TRUE(WaitForStatus(dialog, c.status));
      EXPECT_TRUE(
          driver.WaitUntil([&] { return WinIsWindowEnabled(WinWindowFromID(dialog, IDC_SEND)); }));
      ExpectButtons(dialog, true, false);
    });
    EXPECT_TRUE(ReceivedNames().empty());
  }
}

// The server file name is built in a 264-byte text: a name that would not
// fit is refused and nothing is sent, the longest that fits arrives whole.
TEST_F(VxpdsendDialog, RefusesAServerNameThatDoesNotFit) {
  StartServer();
  std::string fits = std::string(243, 'f') + ".RAM";     // 247 bytes
  std::string tooLong = std::string(244, 't') + ".RAM";  // 248 bytes
  MakeReport(fits, 1000);
  MakeReport(tooLong, 1000);
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(local.path());
  struct Case {
    std::string name;
    std::string status;
    std::vector<std::string> received;
  } cases[] = {
      {tooLong, "An FTP error occurred during transmission", {}},
      {fits, "Transfer of " + fits + " complete", {fits}},
  };
  for (const Case& c : cases) {
    RunDialog(c.name.c_str(), [&](HWND dialog) {
      driver.Click(dialog, IDC_SEND);
      EXPECT_TRUE(WaitForStatus(dialog, c.status));
    });
    EXPECT_EQ(c.received, ReceivedNames());
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(Received(fits) == ReadFile(local / fits));
}

// Cancel during a slowed transfer: "Transfer aborted" at once, Send back,
// and nothing of that transfer afterwards; the next Send works.
TEST_F(VxpdsendDialog, CancelStopsATransferAndNothingOfItShowsAfterwards) {
  StartServer({"--throttle", "65536"});
  std::string big = MakeReport("BIG.RAM", 1024 * 1024);  // 16 s at this rate
  std::string small = MakeReport("SMALL.RAM", 2000);
  RunDialog(big.c_str(), [&](HWND dialog) {
    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForStatus(dialog, "Sending BIG.RAM"));
    ExpectButtons(dialog, false, true);
    ASSERT_TRUE(driver.WaitUntil([&] { return Received("BIG.RAM").size() > 0; }));
    auto start = std::chrono::steady_clock::now();
    driver.Click(dialog, DID_CANCEL);
    EXPECT_EQ("Transfer aborted", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);
    // The stopped transfer ends without a word and leaves no connection.
    EXPECT_EQ(0, server.WaitForConnections(0, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
    EXPECT_EQ("Transfer aborted", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);
    EXPECT_LT(Received("BIG.RAM").size(), 1024u * 1024u);

    driver.ClearText(dialog, IDC_SOURCEFILE);
    driver.Type(dialog, IDC_SOURCEFILE, small);
    ASSERT_TRUE(WaitForStatus(dialog, "Ready to send SMALL.RAM"));
    driver.Click(dialog, IDC_SEND);
    EXPECT_TRUE(WaitForOutcome(dialog, "Transfer of SMALL.RAM complete"));
    ExpectButtons(dialog, true, false);
  });
  EXPECT_TRUE(Received("SMALL.RAM") == ReadFile(small));
}

// On Cancel the transfer thread is stopped before the FTP service is logged
// off: the failure that the log-off causes in the transfer (here: reported
// the moment FTPLOGOFF is called, while FTPLOGOFF takes its time) never
// reaches the status line.
TEST_F(VxpdsendDialog, CancelStopsTheThreadBeforeTheLogOffCanFailIt) {
  UseStubModule("blocking");
  std::string file = MakeReport("0009.RAM", 100);
  RunDialog(file.c_str(), [&](HWND dialog) {
    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForStatus(dialog, "Sending 0009.RAM"));
    driver.Click(dialog, DID_CANCEL);
    EXPECT_EQ("Transfer aborted", driver.Text(dialog, IDC_STATUS));
    ASSERT_TRUE(driver.WaitForWorkersToEnd());
    EXPECT_EQ("Transfer aborted", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);
  });
}

// Cancel with no transfer running (Escape sends it) changes nothing and
// does not end the dialog, before a transfer and after one.
TEST_F(VxpdsendDialog, CancelWithoutATransferDoesNothing) {
  StartServer();
  std::string file = MakeReport("0005.RAM", 100);
  RunDialog(file.c_str(), [&](HWND dialog) {
    driver.Key(dialog, KEY_ESCAPE);
    EXPECT_TRUE(driver.DialogVisible(dialog));
    EXPECT_EQ("Ready to send 0005.RAM", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);

    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForOutcome(dialog, "Transfer of 0005.RAM complete"));
    driver.Key(dialog, KEY_ESCAPE);
    EXPECT_TRUE(driver.DialogVisible(dialog));
    EXPECT_EQ("Transfer of 0005.RAM complete", driver.Text(dialog, IDC_STATUS));
    ExpectButtons(dialog, true, false);
  });
}

// Find during a transfer: the status offers the new file at once, the
// transfer goes on with its own file, and its outcome comes last.
TEST_F(VxpdsendDialog, FindDuringATransferLeavesTheTransferAlone) {
  StartServer({"--throttle", "131072"});
  std::string first = MakeReport("FIRST.RAM", 1024 * 1024);  // 8 s
  std::string other = MakeReport("OTHER.RAM", 100);
  RunDialog(first.c_str(), [&](HWND dialog) {
    driver.Click(dialog, IDC_SEND);
    ASSERT_TRUE(WaitForStatus(dialog, "Sending FIRST.RAM"));
    driver.Click(dialog, IDC_FIND);
    ASSERT_TRUE(driver.WaitForFileDialog());
    driver.ChooseFile(other);
    EXPECT_TRUE(WaitForStatus(dialog, "Ready to send OTHER.RAM"));
    EXPECT_EQ(other, driver.Text(dialog, IDC_SOURCEFILE));
    ExpectButtons(dialog, false, true);
    EXPECT_TRUE(WaitForOutcome(dialog, "Transfer of FIRST.RAM complete"));
    ExpectButtons(dialog, true, false);
  });
  EXPECT_EQ(std::vector<std::string>{"FIRST.RAM"}, ReceivedNames());
  EXPECT_TRUE(Received("FIRST.RAM") == ReadFile(first));
}

TEST_F(VxpdsendDialog, MinimizeHidesAndTheWindowListRestores) {
  std::string file = MakeReport("0006.RAM", 100);
  RunDialog(file.c_str(), [&](HWND dialog) {
    driver.Minimize(dialog);
    EXPECT_TRUE(driver.WaitUntil([&] { return !WinIsWindowVisible(dialog); }));
    driver.SwitchTo(dialog);
    EXPECT_TRUE(driver.WaitUntil([&] { return WinIsWindowVisible(dialog) != 0; }));
    EXPECT_TRUE(driver.Visible(dialog, IDC_SEND));
    ExpectButtons(dialog, true, false);
  });
}

// Closing the window ends the dialog at once, also while a transfer runs.
// The transfer goes on, so the test ends the way the program does: at once,
// without the destructors of the libraries that the transfer thread is
// still using (an ordinary exit runs them under the running thread).
TEST_F(VxpdsendDialog, CloseEndsTheDialogDuringATransfer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartServer({"--throttle", "65536"});
  std::string big = MakeReport("LONG.RAM", 1024 * 1024);  // 16 s
  EXPECT_EXIT(
      {
        auto closed = std::chrono::steady_clock::now();
        ULONG result = RunDialog(big.c_str(), [&](HWND dialog) {
          driver.Click(dialog, IDC_SEND);
          if (!WaitForStatus(dialog, "Sending LONG.RAM")) return;
          closed = std::chrono::steady_clock::now();
          driver.Close(dialog);
          driver.WaitForDialogGone(dialog);
        });
        bool atOnce = std::chrono::steady_clock::now() - closed < std::chrono::seconds(8);
        std::fprintf(stderr, "result %lu, %s, %s\n", static_cast<unsigned long>(result),
                     atOnce ? "ended at once" : "ended late",
                     SendInProgress() ? "transfer running" : "no transfer");
        std::fflush(nullptr);
        std::quick_exit(0);
      },
      ::testing::ExitedWithCode(0), "result 2, ended at once, transfer running");
}

// The program ends with 0 when its window is closed during a transfer,
// without waiting for the transfer.
TEST_F(VxpdsendDialog, ProgramEndsWithoutWaitingForATransfer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartServer({"--throttle", "65536"});
  std::string big = MakeReport("LONG.RAM", 4 * 1024 * 1024);  // a minute
  auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        RunProgram({big}, [&](HWND dialog) {
          driver.Click(dialog, IDC_SEND);
          if (!WaitForStatus(dialog, "Sending LONG.RAM")) return;
          driver.Close(dialog);
        });
        std::_Exit(1);  // the program returned although a transfer ran
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Each control the help subtable names shows its own panel; the file
// dialog's Help shows panel 256.
TEST_F(VxpdsendDialog, HelpShowsThePanelOfTheFocusedControl) {
  std::string file = MakeReport("0007.RAM", 100);
  // A dialog of its own for each control: offscreen, no window manager
  // gives the activation back to the dialog when a help window closes.
  for (ULONG id : {IDC_SOURCEFILE, IDC_FIND, IDC_SEND, IDC_HELP}) {
    SCOPED_TRACE(id);
    RunDialog(file.c_str(), [&](HWND dialog) {
      driver.KeyTo(dialog, id, KEY_F1);
      ASSERT_TRUE(driver.WaitForHelp());
      EXPECT_EQ(id, driver.HelpPanel());
      EXPECT_EQ("Help for Send Problem Determination Info", driver.HelpTitle());
      EXPECT_NE(std::string::npos, driver.HelpText().find('\n')) << driver.HelpText();
      driver.CloseHelp();
    });
  }
  RunDialog(file.c_str(), [&](HWND dialog) {
    driver.Click(dialog, IDC_FIND);
    ASSERT_TRUE(driver.WaitForFileDialog());
    driver.PressFileDialogHelp();
    ASSERT_TRUE(driver.WaitForHelp());
    EXPECT_EQ(256u, driver.HelpPanel());
    driver.CloseHelp();
    driver.CancelFileDialog();
    EXPECT_EQ(file, driver.Text(dialog, IDC_SOURCEFILE));
    EXPECT_EQ("Ready to send 0007.RAM", driver.Text(dialog, IDC_STATUS));
  });
}

TEST(VxpdsendHelpFile, HasAPanelForEveryHelpId) {
  std::string text = ReadFile(SourcePath("reportsender/VXPDSEND.HLP"));
  for (int panel : {100, 121, 122, 141, 160, 161, 256}) {
    std::string line = "\n.panel " + std::to_string(panel) + " ";
    EXPECT_NE(std::string::npos, text.find(line)) << panel;
  }
  EXPECT_TRUE(Exists(BuildPath("share/vxkit/help/VXPDSEND.HLP")));
}

// Without its help file the dialog warns once, disables Help, and sends.
TEST_F(VxpdsendDialog, WorksWithoutItsHelpFile) {
  HelpFileName = MissingHelpName;
  StartServer();
  std::string file = MakeReport("0008.RAM", 100);
  // The warning comes while the dialog starts, before it shows.
  driver.RunDialog(SendDlgProc, IDD_SENDPD, const_cast<char*>(file.c_str()), [&] {
    MessageBoxInfo box = driver.WaitForMessageBox();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ("Send Problem Determination Info", box.title);
    EXPECT_EQ("The help file VXPDSEND.HLP could not be found.  Help will not be available.",
              box.text);
    EXPECT_EQ("warning", box.icon);
    EXPECT_EQ(std::vector<std::string>{"OK"}, box.buttons);
    EXPECT_TRUE(driver.PressMessageBoxButton("OK"));
    HWND dialog = driver.WaitForDialog(IDD_SENDPD);
    ASSERT_NE(0u, dialog);
    EXPECT_FALSE(driver.Enabled(dialog, IDC_HELP));
    EXPECT_EQ(1u, driver.MessageBoxesShown().size());
    driver.Click(dialog, IDC_SEND);
    EXPECT_TRUE(WaitForStatus(dialog, "Transfer of 0008.RAM complete"));
  });
  EXPECT_TRUE(Received("0008.RAM") == ReadFile(file));
}

}  // namespace
