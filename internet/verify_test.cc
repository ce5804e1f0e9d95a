// Verified Internet updates as a user meets them: the Internet updates
// dialog, driven through Qt input events, fetches an update directory from
// a real FTP server on 127.0.0.1 (which sends text files with CR LF line
// ends) through the kit's FTP service.  The update directories are signed
// with tools/sign-update and keys made by minisign.  Besides, the manifest
// rules of VerifyFetchedUpdate on local directories.
#include "internet/verify.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ftpbinding.h"
#include "internet/internetdialog.h"
#include "internet/resources.h"
#include "platform/pm/resource.h"
#include "testing/dialogdriver.h"
#include "testing/ftpserver.h"
#include "testing/testsupport.h"

using testing_support::ScopedEnv;

using dialogdriver::DialogDriver;
using testing_support::Exists;
using testing_support::FtpServer;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// The program's resources as far as the dialog needs them.
static const STRINGRESOURCE kStrings[] = {INTERNET_DIALOG_STRINGS,
                                          FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS)};
static const DIALOGRESOURCE* const kDialogs[] = {&InternetDialog};
const PROGRAMRESOURCES ProgramResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], kDialogs, 1, nullptr, 0, nullptr, 0};

namespace {

// What every opening of the dialog reads and stores.
InternetDialogData choice = {};

const std::string kFixes = "/ps/products/vx2/fixes";
const std::vector<std::string> kUpdateFiles = {"B01.ZIP", "BUNDLE.LST", "notes.txt"};
const std::string kBundleOnServer = "* VX2 4.0.1 ENU KARV041\r\nB01.ZIP\r\n";
const std::string kBundleFetched = "* VX2 4.0.1 ENU KARV041\nB01.ZIP\n";

// A binary that holds CR LF pairs: fetched as image, its bytes stay.
std::string Binary() {
  std::string content;
  for (int i = 0; i < 3000; ++i)
    content += static_cast<char>(i % 7 == 0 ? '\r' : i % 7 == 1 ? '\n' : i);
  return content;
}

RunResult Minisign(const std::vector<std::string>& args) {
  return testing_support::Run("/usr/bin/minisign", args);
}

// Two key pairs, a (trusted) and b; the second line of a.pub is the setting.
class Keys {
 public:
  Keys() {
    for (const char* name : {"a", "b"}) {
      RunResult made = Minisign({"-G", "-W", "-p", dir / (std::string(name) + ".pub"), "-s",
                                 dir / (std::string(name) + ".key")});
      EXPECT_EQ(made.status, 0) << made.err;
    }
    std::string pub = ReadFile(dir / "a.pub");
    size_t second = pub.find('\n') + 1;
    trusted = pub.substr(second, pub.find('\n', second) - second);
  }
  std::string Secret(const char* name) const { return dir / (std::string(name) + ".key"); }

  TempDir dir;
  std::string trusted;
};

void Sign(const std::string& directory, const std::string& secretKey) {
  RunResult signed_ =
      testing_support::Run(SourcePath("tools/sign-update"), {"-s", secretKey, directory});
  ASSERT_EQ(signed_.status, 0) << signed_.err;
}

// Every entry below directory, hidden ones included, by its relative path:
// a file's content, "(directory)" for a directory.
std::map<std::string, std::string> Contents(const std::string& directory) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, error)) {
    std::string name = std::filesystem::relative(entry.path(), directory).string();
    contents[name] = entry.is_directory() ? "(directory)" : ReadFile(entry.path().string());
  }
  return contents;
}

std::vector<std::string> StatusesOf;  // every change of the status line
MRESULT RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = InternetDlgProc(hwnd, msg, mp1, mp2);
  char text[1024];
  WinQueryWindowText(WinWindowFromID(hwnd, IDC_STATUS), sizeof text, text);
  if (StatusesOf.empty() || StatusesOf.back() != text) StatusesOf.push_back(text);
  return result;
}

class VerifiedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatusesOf.clear();
    update = root.path() + kFixes + "/v4/fix1";
    LayUpdate();
    WriteFile(root.path() + kFixes + "/VERSIONS.TXT", "v4 Server v4 fixes\r\n");
    WriteFile(root.path() + kFixes + "/v4/README.TXT", "fix1 Corrective service 4.0.1\r\n");
    ASSERT_TRUE(server.Start(root.path()));
    host = std::make_unique<ScopedEnv>("UpdateRepositoryHost", server.Host().c_str());
    workDirectory = work / "update";
    std::snprintf(choice.workingDirectory, sizeof choice.workingDirectory, "%s",
                  workDirectory.c_str());
  }

  // The update directory on the server anew, unsigned.
  void LayUpdate() {
    std::filesystem::remove_all(update);
    MakeDirs(update);
    WriteFile(update + "/BUNDLE.LST", kBundleOnServer);
    WriteFile(update + "/B01.ZIP", Binary());
    WriteFile(update + "/notes.txt", "Stored with LF, sent with CR LF.\n");
  }

  // The one update is listed and the list's fetch has ended: a status
  // shown later is not overwritten by the end of the fetch.
  bool UpdatesListed(HWND dialog) {
    return driver.WaitUntil([&] {
      return driver.Items(dialog, IDC_UPDATES).size() == 1 &&
             driver.Text(dialog, IDC_STATUS) == "Select an update to apply";
    });
  }

  // Opens the dialog, selects the one update, presses Get and goes on with
  // then.  The dialog's result.
  ULONG GetThen(const std::function<void(HWND dialog)>& then) {
    return driver.RunDialog(
        RecordingDlgProc, IDD_INTERNET, &choice,
        [&] {
          HWND dialog = driver.WaitForDialog(IDD_INTERNET);
          ASSERT_NE(dialog, 0u);
          ASSERT_TRUE(UpdatesListed(dialog));
          driver.ChooseItem(dialog, IDC_UPDATES, 0);
          driver.Click(dialog, IDC_GET);
          then(dialog);
        },
        60000);
  }

  // Get: the dialog's result is 1 when the update was received; otherwise
  // the status must be refused, Get is enabled again, and the dialog is
  // cancelled.
  ULONG Get(const std::string& refused = "") {
    std::map<std::string, std::string> before = Contents(work.path());
    return GetThen([&](HWND dialog) {
      if (refused.empty()) {
        EXPECT_TRUE(driver.WaitForDialogGone(dialog));
        return;
      }
      ASSERT_TRUE(driver.WaitUntil([&] { return driver.Text(dialog, IDC_STATUS) == refused; }))
          << driver.Text(dialog, IDC_STATUS);
      EXPECT_TRUE(driver.Enabled(dialog, IDC_GET));
      // Before Cancel clears the field's directory: the refusal changed
      // nothing beside the working directory, nor in it.
      EXPECT_EQ(Contents(work.path()), before);
      driver.Click(dialog, DID_CANCEL);
    });
  }

  static Keys* keys;
  static void SetUpTestSuite() { keys = new Keys(); }
  static void TearDownTestSuite() { delete keys; }

  TempDir root, work;
  std::string update, workDirectory;
  FtpServer server;
  std::unique_ptr<ScopedEnv> host;
  // The records of refused downloads go beside a log of the test's own.
  TempDir logs;
  ScopedEnv updateLog{"UpdateLog", logs / "vx2karv.log"};
  ScopedEnv allow{"AllowUnsignedUpdates", nullptr};
  ScopedEnv key{"UpdatePublicKey", nullptr};
  DialogDriver driver;
};
Keys* VerifiedDownloadTest::keys = nullptr;

// The road of a signed update: the text files arrive with LF line ends and
// verify, the binary arrives byte for byte, and the working directory holds
// the update's files without the manifest and signature.
TEST_F(VerifiedDownloadTest, ASignedUpdateIsReceivedWithItsFilesOnly) {
  Sign(update, keys->Secret("a"));
  ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
  EXPECT_EQ(Get(), 1u);
  EXPECT_EQ(StatusesOf.back(), "Update received");
  EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
  EXPECT_EQ(ReadFile(workDirectory + "/BUNDLE.LST"), kBundleFetched);
  EXPECT_TRUE(ReadFile(workDirectory + "/B01.ZIP") == Binary());
  EXPECT_EQ(std::string(choice.workingDirectory), workDirectory);
}

// Each change after signing, and each missing or wrong key, is refused
// with the status of its own; the working directory keeps the file of an
// earlier download, and nothing of the fetch stays beside it.
TEST_F(VerifiedDownloadTest, EveryUnverifiedUpdateIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::string& update)> change;  // after signing
    bool sign = true;
    const char* key = "trusted";  // "trusted", "none" or a text
    const char* allowUnsigned = nullptr;
  } cases[] = {
      {"one byte of one file changed",
       [](const std::string& u) {
         std::string zip = ReadFile(u + "/B01.ZIP");
         zip[1234] ^= 0x20;
         WriteFile(u + "/B01.ZIP", zip);
       }},
      {"a text file's line changed",
       [](const std::string& u) {
         WriteFile(u + "/BUNDLE.LST", "* VX2 4.0.2 ENU KARV041\r\nB01.ZIP\r\n");
       }},
      {"a file added", [](const std::string& u) { WriteFile(u + "/B02.ZIP", "more"); }},
      {"a hidden file added", [](const std::string& u) { WriteFile(u + "/.profile", "more"); }},
      {"a file removed", [](const std::string& u) { std::remove((u + "/notes.txt").c_str()); }},
      {"a line added to the manifest",
       [](const std::string& u) {
         WriteFile(u + "/SHA256SUMS",
                   ReadFile(u + "/SHA256SUMS") + std::string(64, '0') + "  B02.ZIP\n");
       }},
      {"the manifest removed",
       [](const std::string& u) { std::remove((u + "/SHA256SUMS").c_str()); }},
      {"signed by another key", [](const std::string& u) { Sign(u, keys->Secret("b")); }},
      {"no signature",
       [](const std::string& u) { std::remove((u + "/SHA256SUMS.minisig").c_str()); }},
      {"not signed at all", nullptr, false},
      {"no trusted key set", nullptr, true, "none"},
      {"a trusted key that is no key", nullptr, true, "RWQ not a key"},
      // Allowing unsigned updates does not let a bad signature pass.
      {"signed by another key, unsigned allowed",
       [](const std::string& u) { Sign(u, keys->Secret("b")); }, true, "trusted", "yes"},
  };
  size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayUpdate();
    if (c.sign) Sign(update, keys->Secret("a"));
    if (c.change) c.change(update);
    MakeDirs(workDirectory);
    WriteFile(workDirectory + "/B01.ZIP", "from before");
    std::string keyText = std::string(c.key) == "trusted" ? keys->trusted : c.key;
    ScopedEnv trusted("UpdatePublicKey", std::string(c.key) == "none" ? nullptr : keyText.c_str());
    ScopedEnv allowed("AllowUnsignedUpdates", c.allowUnsigned);
    std::snprintf(choice.workingDirectory, sizeof choice.workingDirectory, "%s",
                  workDirectory.c_str());
    StatusesOf.clear();
    EXPECT_EQ(Get("The software update could not be verified"), static_cast<ULONG>(DID_CANCEL));
    EXPECT_EQ(std::count(StatusesOf.begin(), StatusesOf.end(), "Update received"), 0);
    // Each refusal is recorded once, with the check that refused it.
    std::string records = ReadFile(logs / "vx2karv.jsonl");
    ASSERT_EQ(static_cast<size_t>(std::count(records.begin(), records.end(), '\n')), ++recorded);
    nlohmann::json record =
        nlohmann::json::parse(records.substr(records.rfind('\n', records.size() - 2) + 1));
    EXPECT_EQ(record["program"], "vxfix");
    EXPECT_EQ(record["status"], 3);
    std::string kind = record["refusal"]["kind"];
    EXPECT_TRUE(kind == "hash" || kind == "signature" || kind == "format") << record.dump();
  }
}

// After a refusal the dialog stays open with Get enabled; once the
// repository holds a good signature, Get receives the update.
TEST_F(VerifiedDownloadTest, GetTriesAgainAfterARefusal) {
  Sign(update, keys->Secret("b"));
  ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
  ULONG result = GetThen([&](HWND dialog) {
    ASSERT_TRUE(driver.WaitUntil([&] {
      return driver.Text(dialog, IDC_STATUS) == "The software update could not be verified";
    }));
    Sign(update, keys->Secret("a"));
    driver.Click(dialog, IDC_GET);
    EXPECT_TRUE(driver.WaitForDialogGone(dialog));
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(std::vector<std::string>(StatusesOf.end() - 4, StatusesOf.end()),
            (std::vector<std::string>{"Retrieving software update",
                                      "The software update could not be verified",
                                      "Retrieving software update", "Update received"}));
  EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
}

// An existing working directory takes a verified update only when it holds
// nothing but files of names that the fetch brings, which the update then
// replaces: a download of the same update again.  A subdirectory or any
// other file, hidden ones included, refuses the update with a status that
// says so, and nothing in the working directory or beside it changes; a
// tampered update over an earlier one is refused as unverified.
TEST_F(VerifiedDownloadTest, AWorkingDirectoryTakesOnlyTheNamesOfTheUpdate) {
  const std::map<std::string, std::string> earlier = {{"B01.ZIP", "earlier zip"},
                                                      {"BUNDLE.LST", "* VX2 4.0.0 ENU KARV040\n"},
                                                      {"notes.txt", "old"}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> held;  // a name ending in "/" is a directory
    bool received;
    bool exists = true;     // the working directory exists before the download
    bool tampered = false;  // B01.ZIP changed on the server after signing
  } cases[] = {
      {"no working directory yet", {}, true, false},
      {"an empty working directory", {}, true},
      {"the same update received before", earlier, true},
      {"part of it, in another letter case", {{"b01.zip", "earlier zip"}}, true},
      {"its manifest and signature", {{"SHA256SUMS", "old"}, {"SHA256SUMS.minisig", "old"}}, true},
      {"a subdirectory", {{"B01.ZIP", "earlier zip"}, {"sub/", ""}, {"sub/evil.txt", "x"}}, false},
      {"a file of another name", {{"B01.ZIP", "earlier zip"}, {"OLD.ZIP", "mine"}}, false},
      {"a user's hidden file", {{".profile", "mine"}}, false},
      {"a tampered update over the one received before", earlier, false, true, true},
      {"a tampered update into no working directory", {}, false, false, true},
  };
  ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayUpdate();
    Sign(update, keys->Secret("a"));
    if (c.tampered) WriteFile(update + "/B01.ZIP", Binary() + "!");
    std::filesystem::remove_all(workDirectory);
    if (c.exists) MakeDirs(workDirectory);
    for (const auto& [name, content] : c.held) {
      if (name.back() == '/')
        MakeDirs(workDirectory + "/" + name);
      else
        WriteFile(workDirectory + "/" + name, content);
    }
    StatusesOf.clear();
    if (!c.received) {
      std::string status = c.tampered
                               ? "The software update could not be verified"
                               : "The software update was refused: the directory " + workDirectory +
                                     " holds files or directories that are not part of "
                                     "the update";
      EXPECT_EQ(Get(status), static_cast<ULONG>(DID_CANCEL));
      continue;
    }
    EXPECT_EQ(Get(), 1u);
    EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
    EXPECT_TRUE(ReadFile(workDirectory + "/B01.ZIP") == Binary());
    EXPECT_EQ(ReadFile(workDirectory + "/BUNDLE.LST"), kBundleFetched);
    EXPECT_EQ(ListDir(work.path()), std::vector<std::string>{"update"});
  }
}

// A second update fetched into the working directory in which the kit's
// own first download still lies replaces it: the first one's files go,
// whether or not the second brings the same names.  Unsigned updates are
// allowed, as the user who met the refusal had them.
TEST_F(VerifiedDownloadTest, ASecondUpdateReplacesTheKitsOwnFirstOne) {
  ScopedEnv unsigned_("AllowUnsignedUpdates", "yes");
  EXPECT_EQ(Get(), 1u);
  EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
  std::string second = root.path() + kFixes + "/v4/fix2";
  MakeDirs(second);
  WriteFile(second + "/BUNDLE.LST", "* VX2 4.0.2 ENU KARV042\nB02.ZIP\n");
  WriteFile(second + "/B02.ZIP", "second zip");
  WriteFile(root.path() + kFixes + "/v4/README.TXT", "fix2 Corrective service 4.0.2\r\n");
  EXPECT_EQ(Get(), 1u);
  EXPECT_EQ(ListDir(workDirectory), (std::vector<std::string>{"B02.ZIP", "BUNDLE.LST"}));
  EXPECT_EQ(ReadFile(workDirectory + "/B02.ZIP"), "second zip");
}

// A subdirectory that a server puts into an update directory after it was
// signed is never fetched: whatever the download's outcome, nothing of it
// reaches the working directory.
TEST_F(VerifiedDownloadTest, ASubdirectoryOnTheServerIsNeverFetched) {
  Sign(update, keys->Secret("a"));
  MakeDirs(update + "/SUBDIR");
  WriteFile(update + "/SUBDIR/evil.txt", "evil");
  ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
  ULONG result = GetThen([&](HWND dialog) {
    ASSERT_TRUE(driver.WaitUntil(
        [&] { return !driver.DialogVisible(dialog) || driver.Enabled(dialog, IDC_GET); }));
    // A refusal: the working directory made for it went again.
    if (driver.DialogVisible(dialog)) {
      EXPECT_FALSE(Exists(workDirectory));
      driver.Click(dialog, DID_CANCEL);
    }
  });
  if (result == 1u) {
    EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
  }
  EXPECT_FALSE(Exists(workDirectory + "/SUBDIR"));
  EXPECT_TRUE(ListDir(work.path()).empty() ||
              ListDir(work.path()) == std::vector<std::string>{"update"});
}

// With AllowUnsignedUpdates an update without a signature downloads as it
// always did, whatever else the directory holds; without it, it is refused.
TEST_F(VerifiedDownloadTest, UnsignedUpdatesPassOnlyWhenAllowed) {
  for (const char* value : {"yes", "YES", "true", "on", "1"}) {
    SCOPED_TRACE(value);
    ScopedEnv allowed("AllowUnsignedUpdates", value);
    EXPECT_EQ(Get(), 1u);
    EXPECT_EQ(ListDir(workDirectory), kUpdateFiles);
  }
  for (const char* value : {"no", "", "maybe"}) {
    SCOPED_TRACE(value);
    ScopedEnv allowed("AllowUnsignedUpdates", value);
    EXPECT_EQ(Get("The software update could not be verified"), static_cast<ULONG>(DID_CANCEL));
  }
}

// The manifest's own rules, on a local directory with a signed manifest.
class ManifestTest : public ::testing::Test {
 protected:
  static Keys* keys;
  static void SetUpTestSuite() { keys = new Keys(); }
  static void TearDownTestSuite() { delete keys; }

  // Signs manifest as SHA256SUMS in a fresh directory with files, and
  // verifies it.
  int Check(const std::map<std::string, std::string>& files, const std::string& manifest,
            const FetchedHashes* hashes = nullptr) {
    TempDir dir;
    for (const auto& [name, content] : files) WriteFile(dir / name, content);
    WriteFile(dir / "SHA256SUMS", manifest);
    RunResult signed_ = Minisign({"-S", "-s", keys->Secret("a"), "-m", dir / "SHA256SUMS"});
    EXPECT_EQ(signed_.status, 0) << signed_.err;
    ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
    int result = VerifyFetchedUpdate((dir.path() + "/").c_str(), nullptr, hashes);
    remaining = ListDir(dir.path());
    return result;
  }

  std::vector<std::string> remaining;
};
Keys* ManifestTest::keys = nullptr;

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(ManifestTest, LinesInSha256sumsFormatOnly) {
  struct Case {
    const char* what;
    std::string manifest;
    int result;
  } cases[] = {
      {"two blanks", kAbc + "  B01.ZIP\n", VERIFY_OK},
      {"binary marker", kAbc + " *B01.ZIP\n", VERIFY_OK},
      {"CR LF line ends and an empty line", kAbc + "  B01.ZIP\r\n\r\n", VERIFY_OK},
      {"no line end", kAbc + "  B01.ZIP", VERIFY_OK},
      {"upper-case hex",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  B01.ZIP\n", VERIFY_OK},
      {"name in another letter case", kAbc + "  b01.zip\n", VERIFY_OK},
      {"one blank", kAbc + " B01.ZIP\n", VERIFY_BAD_MANIFEST},
      {"short hash", kAbc.substr(1) + "  B01.ZIP\n", VERIFY_BAD_MANIFEST},
      {"not hex", "g" + kAbc.substr(1) + "  B01.ZIP\n", VERIFY_BAD_MANIFEST},
      {"no name", kAbc + "  \n", VERIFY_BAD_MANIFEST},
      {"a path", kAbc + "  ../B01.ZIP\n", VERIFY_BAD_MANIFEST},
      {"listed twice", kAbc + "  B01.ZIP\n" + kAbc + "  b01.zip\n", VERIFY_BAD_MANIFEST},
      {"lists itself", kAbc + "  B01.ZIP\n" + kAbc + "  SHA256SUMS\n", VERIFY_BAD_MANIFEST},
      {"other hash", std::string(64, 'a') + "  B01.ZIP\n", VERIFY_MISMATCH},
      {"a file not fetched", kAbc + "  B01.ZIP\n" + kAbc + "  B02.ZIP\n", VERIFY_MISSING},
      {"empty", "", VERIFY_UNLISTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check({{"B01.ZIP", "abc"}}, c.manifest), c.result);
    if (c.result == VERIFY_OK) {
      EXPECT_EQ(remaining, (std::vector<std::string>{"B01.ZIP"}));
    } else {
      EXPECT_TRUE(remaining.empty()) << ::testing::PrintToString(remaining);
    }
  }
}

// Only files fetched as ASCII are read with CR LF as LF.
TEST_F(ManifestTest, TheTextRuleHoldsForTextFilesOnly) {
  const std::string crlf = "abc\r\n";
  const std::string lfHash =
      "edeaaff3f1774ad2888673770c6d64097e391bc362d7d6fb34982ddf0efd18cb";  // "abc\n"
  EXPECT_EQ(Check({{"README.TXT", crlf}}, lfHash + "  README.TXT\n"), VERIFY_OK);
  EXPECT_EQ(Check({{"UPDATE.Lst", crlf}}, lfHash + "  UPDATE.Lst\n"), VERIFY_OK);
  EXPECT_EQ(Check({{"B01.ZIP", crlf}}, lfHash + "  B01.ZIP\n"), VERIFY_MISMATCH);
}

// The hashes a fetch computed stand for the files' content: a wrong one is
// a mismatch although the file itself would pass, and one computed under
// another text rule is not taken.  What is unlisted stays refused.
TEST_F(ManifestTest, HashesComputedByTheFetchAreUsedUnderTheirRuleOnly) {
  const std::string wrong(64, 'a');
  struct Case {
    const char* what;
    FetchedHashes hashes;
    std::map<std::string, std::string> files;
    int result;
  } cases[] = {
      {"right hash", {{"b01.zip", {kAbc, false}}}, {{"B01.ZIP", "abc"}}, VERIFY_OK},
      {"wrong hash", {{"b01.zip", {wrong, false}}}, {{"B01.ZIP", "abc"}}, VERIFY_MISMATCH},
      {"other rule: the file is read",
       {{"b01.zip", {wrong, true}}},
       {{"B01.ZIP", "abc"}},
       VERIFY_OK},
      {"a file without a hash is read", {}, {{"B01.ZIP", "abd"}}, VERIFY_MISMATCH},
      {"unlisted file",
       {{"b01.zip", {kAbc, false}}, {"b02.zip", {kAbc, false}}},
       {{"B01.ZIP", "abc"}, {"B02.ZIP", "abc"}},
       VERIFY_UNLISTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.files, kAbc + "  B01.ZIP\n", &c.hashes), c.result);
    if (c.result != VERIFY_OK) {
      EXPECT_TRUE(remaining.empty());
    }
  }
}

// Names are matched without regard to case, so one listed name cannot
// stand for two files that differ in case only.
TEST_F(ManifestTest, OneListedNameForTwoFilesIsRefused) {
  EXPECT_EQ(Check({{"B01.ZIP", "abc"}, {"b01.zip", "abc"}}, kAbc + "  B01.ZIP\n"), VERIFY_UNLISTED);
  EXPECT_TRUE(remaining.empty());
}

// A subdirectory refuses an update whose files all verify (it stays; the
// files go); a signature without its manifest is refused.
TEST_F(ManifestTest, ASubdirectoryOrASignatureWithoutItsManifestIsRefused) {
  TempDir dir;
  WriteFile(dir / "B01.ZIP", "abc");
  MakeDirs(dir / "sub");
  WriteFile(dir / "SHA256SUMS", kAbc + "  B01.ZIP\n");
  ASSERT_EQ(Minisign({"-S", "-s", keys->Secret("a"), "-m", dir / "SHA256SUMS"}).status, 0);
  ScopedEnv trusted("UpdatePublicKey", keys->trusted.c_str());
  EXPECT_EQ(VerifyFetchedUpdate((dir.path() + "/").c_str()), VERIFY_NOT_PLAIN);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"sub"}));

  std::filesystem::remove(dir / "sub");
  WriteFile(dir / "B01.ZIP", "abc");
  WriteFile(dir / "SHA256SUMS.minisig", "untrusted comment: x\n");
  EXPECT_EQ(VerifyFetchedUpdate((dir.path() + "/").c_str()), VERIFY_BAD_MANIFEST);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

}  // namespace
