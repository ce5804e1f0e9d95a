// The package's level as the first line of its BUNDLE.LST gives it.
#include "updatemanager/packageheader.h"

#include <filesystem>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "testing/testsupport.h"

using namespace testing_support;

namespace {

TEST(ReadPackageHeader, GivesVersionFixIdAndLanguage) {
  TempDir dir;
  std::string package = dir / "fix";
  struct Case {
    const char* name;  // file in the package; null: none
    std::string content;
    std::string values;  // version | KARV | language as logged
  } cases[] = {
      {"BUNDLE.LST", "* VX2 4.1 ENU KARV042\n", "4.1 | KARV042 | ENU"},
      {"bundle.lst", "*   VX2   4.0.1  *  KARV7  trailing\r\nsecond\n", "4.0.1 | KARV7 | *"},
      {"BUNDLE.LST", "* VX2 4.1 ENU\n", "4.1 | ??? | ENU"},
      {"BUNDLE.LST", "* VX2 4.1 ENU\r\n", "4.1 | ??? | ENU"},
      {"BUNDLE.LST", "* VX2 4.1", "4.1 | ??? | ???"},
      {"BUNDLE.LST", "*VX2 4.1 ENU KARV042\n", "4.1 | KARV042 | ENU"},
      {"BUNDLE.LST", "VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      {"BUNDLE.LST", " * VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      {"BUNDLE.LST", "*\n", "??? | ??? | ???"},
      {"BUNDLE.LST", "*", "??? | ??? | ???"},
      {"BUNDLE.LST", "", "??? | ??? | ???"},
      {"BUNDLE.LST", "\n* VX2 4.1 ENU KARV042\n", "??? | ??? | ???"},
      // At most 79 characters are read: the language is cut, the fix id lost.
      {"BUNDLE.LST", "* " + std::string(70, 'C') + " 4.1 ENGLISH KARV042\n", "4.1 | ??? | EN"},
      {nullptr, "", "??? | ??? | ???"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(package);
    MakeDirs(package);
    if (c.name) WriteFile(package + "/" + c.name, c.content);
    PackageHeader header = ReadPackageHeader(package);
    EXPECT_EQ(header.Version + " | " + header.FixId + " | " + header.Language, c.values)
        << c.content;
    // The one read of a product's level: the same values, and a file whose
    // line is bad still counts as there, unlike a missing one.
    PackageHeader present;
    EXPECT_EQ(ReadPresentPackageHeader(package, &present), c.name != nullptr) << c.content;
    EXPECT_EQ(present.Version + " | " + present.FixId + " | " + present.Language, c.values)
        << c.content;
  }
  PackageHeader none = ReadPackageHeader(std::nullopt);
  EXPECT_EQ(none.Version + " | " + none.FixId + " | " + none.Language, "??? | ??? | ???");
}

}  // namespace
