// The update log's text record of each outcome, and a log that cannot be
// written.
#include "updatemanager/updatelog.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "gtest/gtest.h"
#include "testing/testsupport.h"
#include "updatemanager/runrecord.h"

using namespace testing_support;

namespace {

const char kTimeLine[] =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "( [1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [0-9]{4}\n";

// A log in a fresh directory, and a package whose header it records.
struct LogFixture : ::testing::Test {
  TempDir dir;
  std::string log = dir / "vx2karv.log";
  std::string package = dir / "fix";
  void SetUp() override {
    MakeDirs(package);
    WriteFile(package + "/BUNDLE.LST", "* VX2 4.1 ENU KARV042\nbin/prog\n");
  }
  // The log's text with the time line checked and taken out.
  std::string Record() {
    std::string text = ReadFile(log);
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(std::string("\n") + kTimeLine))) return text;
    return text.substr(0, found.position() + 1) + "<time>\n" +
           text.substr(found.position() + found.length());
  }
};

using WriteUpdateLogTest = LogFixture;

TEST_F(WriteUpdateLogTest, WritesHeadingTimeAndDetailForEachOutcome) {
  const std::string head20 = "===== VXFIX: Software Update applied =====\n<time>\n";
  const std::string head23 =
      "===== VXFIX: Software Update install failed or was aborted =====\n<time>\n";
  const std::string local = " Source: @\n Version: 4.1\n KARV: KARV042\n Language: ENU";
  const std::string internet =
      " Source: Internet\n Local: @\n Version: 4.1\n KARV: KARV042\n Language: ENU";
  // Every line ends with a line feed alone; a failed apply's record ends
  // with its return code, and a failed restore or delete has no detail.
  // The cause of a failure is not written here.
  struct Case {
    ULONG flags;
    LONG result;
    std::string record;  // "@" stands for the package
  } cases[] = {
      {REQ_APPLY, 0, head20 + local + "\n\n"},
      {REQ_APPLY | REQ_BACKUP, 4, head20 + local + "\n\n"},
      {REQ_APPLY, 0xFE00, head20 + local + "\n\n"},
      {REQ_APPLY, 0xFE04, head20 + local + "\n\n"},
      {REQ_APPLY, 8, head23 + local + "\nReturn code: 0x8\n\n"},
      {REQ_APPLY, 0xFFFA, head23 + local + "\nReturn code: 0xfffa\n\n"},
      {REQ_APPLY, -6, head23 + local + "\nReturn code: 0xfffffffa\n\n"},
      {REQ_APPLY, 0xFE01, head23 + local + "\nReturn code: 0xfe01\n\n"},
      {REQ_APPLY | REQ_INTERNET, 0, head20 + internet + "\n\n"},
      {REQ_APPLY | REQ_INTERNET, 0xFE04, head20 + internet + "\n\n"},
      {REQ_APPLY | REQ_INTERNET, 8, head23 + internet + "\n Return code: 0x8\n\n"},
      {REQ_RESTORE, 0, "===== VXFIX: Backup restored =====\n<time>\n\n\n"},
      {REQ_RESTORE, 0xFE00, "===== VXFIX: Backup restored =====\n<time>\n\n\n"},
      {REQ_RESTORE, 12, "===== VXFIX: Backup restore failed or was aborted =====\n<time>\n\n\n"},
      {REQ_DELETE | REQ_QUIET, 4, "===== VXFIX: Backup deleted =====\n<time>\n\n\n"},
      {REQ_DELETE, 0xFFFA,
       "===== VXFIX: Backup deletion failed or was aborted =====\n<time>\n\n\n"},
      // A Code Server run: the detail text only, after codepush's lines.
      {REQ_APPLY | REQ_CODESERVER, 0, local + "\n\n"},
      {REQ_APPLY | REQ_CODESERVER, 0xFFFA, local + "\nReturn code: 0xfffa\n\n"},
      {REQ_APPLY | REQ_CODESERVER | REQ_INTERNET, 0xFFFE, internet + "\n Return code: 0xfffe\n\n"},
      // No action, or several: which value ran and how it ended.
      {REQ_QUIET, 8,
       "===== VXFIX: Update action 0x0 failed or was aborted =====\n<time>\nReturn code: 0x8\n\n"},
      {REQ_APPLY | REQ_DELETE, 0,
       "===== VXFIX: Update action 0x9 ended =====\n<time>\nReturn code: 0x0\n\n"},
      {REQ_APPLY | REQ_RESTORE | REQ_DELETE, 0xFE04,
       "===== VXFIX: Update action 0xd ended =====\n<time>\nReturn code: 0xfe04\n\n"},
  };
  for (const Case& c : cases) {
    unlink(log.c_str());
    UpdateRequest request;
    request.LogPath = log;
    request.Flags = c.flags;
    request.Result = c.result;
    request.Source = package;
    // The child's own cause line stays out of the text record.
    if (!IsSuccessResult(c.result)) request.Cause = "the product directory /opt/vx does not exist";
    WriteUpdateLog(request, ReadPackageHeader(request.Source));
    std::string expected = c.record;
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, package);
    EXPECT_EQ(Record(), expected) << "flags " << c.flags << " result " << c.result;
  }
}

// Without a source every value of the package is unknown.
TEST_F(WriteUpdateLogTest, AnApplyWithoutASourceRecordsUnknownValues) {
  UpdateRequest request;
  request.LogPath = log;
  request.Flags = REQ_APPLY;
  WriteUpdateLog(request, ReadPackageHeader(request.Source));
  EXPECT_EQ(Record(),
            "===== VXFIX: Software Update applied =====\n<time>\n"
            " Source: \n Version: ???\n KARV: ???\n Language: ???\n\n");
}

TEST_F(WriteUpdateLogTest, AppendsAndMakesTheLogsMissingDirectories) {
  WriteFile(log, "codepush line\n");
  UpdateRequest request;
  request.LogPath = log;
  request.Flags = REQ_DELETE;
  EXPECT_TRUE(WriteUpdateLog(request, ReadPackageHeader(request.Source)));
  EXPECT_EQ(Record(), "codepush line\n===== VXFIX: Backup deleted =====\n<time>\n\n\n");

  std::string missing = dir / "no/such/dir/vx2karv.log";
  request.LogPath = missing;
  EXPECT_TRUE(WriteUpdateLog(request, ReadPackageHeader(request.Source)));
  EXPECT_TRUE(Exists(missing));
}

// A log that cannot be written is reported to the caller, never silently.
TEST_F(WriteUpdateLogTest, ALogThatCannotBeWrittenIsReported) {
  WriteFile(dir / "file", "");
  std::string underFile = dir / "file/vx2karv.log";
  UpdateRequest request;
  request.LogPath = underFile;
  request.Flags = REQ_RESTORE;
  EXPECT_FALSE(WriteUpdateLog(request, ReadPackageHeader(request.Source)));
  if (access("/dev/full", W_OK) == 0) {
    request.LogPath = "/dev/full";
    EXPECT_FALSE(WriteUpdateLog(request, ReadPackageHeader(request.Source)));
  }
}

// On a full disk the log and its JSON twin each fail with ENOSPC, the
// error of the write, never an errno that a later call left behind.
TEST_F(WriteUpdateLogTest, AFullDiskIsNamedAsSuch) {
  std::string disk = dir / "disk";
  MakeDirs(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  {
    FILE* filler = std::fopen((disk + "/filler").c_str(), "w");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  UpdateRequest request;
  request.Flags = REQ_APPLY;
  request.Result = 8;
  request.Source = package;
  request.LogPath = disk + "/vx2karv.log";
  errno = 0;
  EXPECT_FALSE(WriteUpdateLog(request, ReadPackageHeader(request.Source)));
  EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
  errno = 0;
  EXPECT_FALSE(AppendRunRecord(disk + "/vx2karv.jsonl", std::string(200, 'r') + "\n"));
  EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
  EXPECT_EQ(umount(disk.c_str()), 0) << std::strerror(errno);
}

}  // namespace
