// Package validation: the header line, the version rules, the system level
// record, and CheckPackage against small Code Server fixtures.
#include "codepush/package.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "testing/codeserverfixture.h"
#include "testing/testsupport.h"

using namespace codeserver_fixture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using namespace std::string_literals;

namespace {

// Goes through the file bytes and ReadSystemLevel instead of filling the record by hand, so the
// rules are tested on records as they come from a file. The check does not stop the test: after a
// failed read the caller gets whatever the zeroed record then holds.
SystemLevelRecord RecordOf(const SysLevel& fields) {
  std::string bytes = SysLevelBytes(fields);
  std::vector<unsigned char> file(bytes.begin(), bytes.end());
  SystemLevelRecord record{};
  EXPECT_TRUE(ReadSystemLevel(file, &record));
  return record;
}

}  // namespace

// The odd rows pin the reading of damaged tokens. In "3.16" the minor is 0x10, whose upper half 1
// gives the byte 0x31. In ".4" the leading period is skipped, so 4 is the major. In "-1.2" the
// part "-1" has no leading digit and counts as 0, which leaves 0x02, and "4a.2b.3c" is read as
// 4.2.3.
TEST(CodepushVersion, TokensGiveVersionByteModificationAndRefresh) {
  struct Case {
    const char* token;
    long versionByte, modification, refresh;
  } cases[] = {
      {"4.0.1", 0x40, 0, 1},  {"4.1", 0x41, 0, 0},      {"4.10.2", 0x4A, 0, 2},
      {"4.21.0", 0x41, 5, 0}, {"3.16", 0x31, 0, 0},     {"4", 0x40, 0, 0},
      {"4.0", 0x40, 0, 0},    {"4..1", 0x41, 0, 0},     {"4.0.1.7", 0x40, 0, 1},
      {"4.x.1", 0x40, 0, 1},  {"4a.2b.3c", 0x42, 0, 3}, {"", 0, 0, 0},
      {".4", 0x40, 0, 0},     {"16.0", 0x100, 0, 0},    {"-1.2", 0x02, 0, 0},
  };
  for (const Case& c : cases) {
    PackageVersion v = ParseVersion(c.token);
    EXPECT_EQ(v.versionByte, c.versionByte) << c.token;
    EXPECT_EQ(v.modification, c.modification) << c.token;
    EXPECT_EQ(v.refresh, c.refresh) << c.token;
  }
  // A digit string of any length gives a large value, never an overflow.
  EXPECT_GT(ParseVersion("99999999999999999999.1").versionByte, 0xFF);
}

// The first rows cross packages 4.0.0 and 4.0.1 with both service levels on a record at 4.0.0.
// With refresh 1 in the record the exceptions do not apply, so "anything" fits 4.0.1 and
// "QZ20000_" does not rescue 4.0.0. The last row guards against cutting to a byte: 20.0 gives 16 *
// 20 = 0x140, whose low byte is the record's 0x40.
TEST(CodepushVersion, RulesWithTheServiceLevelExceptions) {
  struct Case {
    const char* package;
    uint8_t versionByte, modification, refresh;
    const char* serviceLevel;
    bool fits;
  } cases[] = {
      {"4.0.1", 0x40, 0, 0, "QZ27500_", true},
      {"4.0.0", 0x40, 0, 0, "QZ27500_", false},
      {"4.0.1", 0x40, 0, 0, "QZ20000_", false},
      {"4.0.0", 0x40, 0, 0, "QZ20000_", true},
      {"4.0", 0x40, 0, 0, "QZ20000_", true},
      {"4", 0x40, 0, 0, "QZ20000_", true},
      {"4.0.0", 0x40, 0, 0, "QZ10000_", false},
      {"4.0.1", 0x40, 0, 0, "QZ2750", false},  // ends before its eighth byte
      {"4.0.1", 0x40, 0, 1, "anything", true},
      {"4.0.0", 0x40, 0, 1, "QZ20000_", false},
      {"4.0.2", 0x40, 0, 0, "QZ27500_", false},
      {"4.21.3", 0x41, 5, 3, "", true},
      {"4.21.3", 0x41, 5, 2, "", false},
      {"4.10.2", 0x4A, 0, 2, "", true},
      {"4.1", 0x41, 0, 0, "", true},
      {"4.1", 0x41, 1, 0, "", false},
      {"20.0", 0x40, 0, 0, "", false},  // a major above 15 never matches
  };
  for (const Case& c : cases) {
    SysLevel fields;
    fields.versionByte = c.versionByte;
    fields.modification = c.modification;
    fields.refresh = c.refresh;
    fields.serviceLevel = c.serviceLevel;
    // The casts to int make a failure print numbers, since a uint8_t would be written to the
    // stream as a character.
    EXPECT_EQ(VersionFits(ParseVersion(c.package), RecordOf(fields)), c.fits)
        << c.package << " against " << int(c.versionByte) << "," << int(c.modification) << ","
        << int(c.refresh) << " " << c.serviceLevel;
  }
}

// Tokens are separated by blanks alone. In the row with the tab, id and version therefore run
// together into one token and "EN" moves up into the version. The "\r\n" row shows that the line
// end does not become part of the last token. A line whose first character is not the star is
// refused, and its four fields are expected to be empty.
TEST(CodepushHeader, TokensFromTheThirdCharacter) {
  struct Case {
    const char* line;
    bool valid;
    const char* componentId;
    const char* version;
    const char* language;
    const char* fixId;
  } cases[] = {
      {"* 5765AB 4.0.1 EN_US FIX01\n", true, "5765AB", "4.0.1", "EN_US", "FIX01"},
      {"*  5765AB   4.0.1  *\r\n", true, "5765AB", "4.0.1", "*", ""},
      {"*5765AB 4.0.1 EN_US", true, "765AB", "4.0.1", "EN_US", ""},  // 2nd char skipped
      {"* 5765AB\t4.0 EN", true, "5765AB\t4.0", "EN", "", ""},       // a tab is no blank
      {"* 5765AB 4.0.1\n", true, "5765AB", "4.0.1", "", ""},
      {"*", true, "", "", "", ""},
      {"*\n", true, "", "", "", ""},
      {"", false, "", "", "", ""},
      {" * 5765AB 4.0.1 EN_US", false, "", "", "", ""},
      {"# 5765AB 4.0.1 EN_US", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // A new header for each row, so that no text from an earlier row can satisfy the comparisons.
    PackageHeader header;
    EXPECT_EQ(ParseBundleHeader(c.line, &header), c.valid) << c.line;
    EXPECT_EQ(header.componentId, c.componentId) << c.line;
    EXPECT_EQ(header.version, c.version) << c.line;
    EXPECT_EQ(header.language, c.language) << c.line;
    EXPECT_EQ(header.fixId, c.fixId) << c.line;
  }
}

TEST(CodepushHeader, OnlyTheFirst79CharactersCount) {
  // The fix id starts at 76 and runs over the cut after the 79th character.
  std::string line = "* " + std::string(63, 'C') + " 4.0.1 EN " + "FIX0123456";
  // The marker and blank take 2 characters, the id 63 and " 4.0.1 EN " 10, so the fix id starts at
  // index 75. The 79 characters that count end at index 78, which leaves "FIX0". Should the line
  // above be changed, this stops the test before it checks the wrong cut.
  ASSERT_EQ(line.find("FIX"), 75u);
  PackageHeader header;
  ASSERT_TRUE(ParseBundleHeader(line.c_str(), &header));
  EXPECT_EQ(header.fixId, "FIX0");
}

// The first half puts the record at offset 200, so the reader has to follow the offset stored in
// the file. The component id and the service level fill their fields of 9 and 8 bytes, which shows
// that neither loses its last character.
TEST(CodepushSystemLevel, RecordFieldsAndShortFiles) {
  SysLevel fields;
  fields.offset = 200;
  fields.versionByte = 0x41;
  fields.modification = 5;
  fields.refresh = 3;
  fields.serviceLevel = "QZ27500_";
  fields.componentId = "123456789";
  fields.name = NameWithLanguage("Product", "DE_DE");
  SystemLevelRecord record = RecordOf(fields);
  EXPECT_EQ(record.versionByte, 0x41);
  EXPECT_EQ(record.modificationLevel, 5);
  EXPECT_EQ(record.refreshLevel, 3);
  // The length is given because eight characters fill the field and no terminator follows within
  // it.
  EXPECT_EQ(std::string(record.serviceLevel, 8), "QZ27500_");
  EXPECT_EQ(StoredComponentId(record), "123456789");
  EXPECT_EQ(StoredLanguage(record), "DE_DE");

  // The record offset takes bytes 33 to 36, so 37 bytes are the least that hold it. The record
  // itself needs 113 bytes: at offset 40 a file of 153 is accepted and one of 152 is not. The last
  // row guards the addition: 0xFFFFFFF0 + 113 wraps to 97 in 32 bits, which would seem to lie
  // within 200 bytes.
  struct Case {
    uint32_t offset;
    size_t size;
    bool valid;
  } cases[] = {
      {40, 36, false},                            // no room for the record offset
      {40, 37, false},                            // offset, but no record
      {40, 40 + 112, false},                      // one byte short of the record
      {40, 40 + 113, true},      {0, 113, true},  // the record may overlap the offset field
      {0xFFFFFFF0u, 200, false},
  };
  for (const Case& c : cases) {
    SysLevel f;
    f.offset = c.offset;
    // The huge offset is not given to SysLevelBytes. That row starts from zero bytes instead, and
    // the offset is written into bytes 33 to 36 by hand, lowest byte first.
    std::string bytes = c.offset > 1000 ? std::string(c.size, '\0') : SysLevelBytes(f);
    if (c.offset > 1000)
      for (int i = 0; i < 4; ++i) bytes[33 + i] = static_cast<char>(c.offset >> (8 * i));
    // Cuts or pads the file to the exact size of the row, so the limits are met to the byte.
    bytes.resize(c.size, '\0');
    std::vector<unsigned char> file(bytes.begin(), bytes.end());
    SystemLevelRecord r;
    EXPECT_EQ(ReadSystemLevel(file, &r), c.valid) << c.offset << " " << c.size;
  }
}

// Covers both ends of the name field: 79 bytes count and the 80th does not. A name without a blank
// is returned whole, and a blank as the 79th byte leaves an empty language. "VX Product EN_US"
// without the helper also gives an empty language, so a test that needs a stored language has to
// build its name with NameWithLanguage.
TEST(CodepushSystemLevel, LanguageIsTheLastWordOfTheName) {
  struct Case {
    // A std::string and not a plain pointer, because one row has a NUL inside the name and its
    // length must be kept.
    std::string name;
    std::string language;
  } cases[] = {
      {NameWithLanguage("VX Product", "EN_US"), "EN_US"},
      {NameWithLanguage("VX\0Product"s, "FR"), "FR"},
      {"VX Product EN_US", ""},                            // NUL bytes after it
      {std::string(78, 'x') + " ", ""},                    // the 79th byte a blank
      {std::string(79, 'L'), std::string(79, 'L')},        // no blank: the whole name
      {std::string(79, 'L') + "Z", std::string(79, 'L')},  // the 80th byte ends it
      {"", ""},
  };
  for (const Case& c : cases) {
    SysLevel fields;
    fields.name = c.name;
    SystemLevelRecord record = RecordOf(fields);
    EXPECT_EQ(StoredLanguage(record), c.language) << c.name;
    // Three checks for each stored language, the empty one included: the star fits, the same text
    // fits, and the text with one more character does not.
    EXPECT_TRUE(LanguageFits("*", record));
    EXPECT_TRUE(LanguageFits(c.language, record));
    EXPECT_FALSE(LanguageFits(c.language + "X", record));
  }
  SysLevel fields;
  fields.name = NameWithLanguage("VX", "EN_US");
  EXPECT_FALSE(LanguageFits("en_us", RecordOf(fields)));  // case counts
}

// An id shorter than nine characters must match exactly, so "ABC" refuses "ABCD" and "5765AB"
// refuses "5765A". The looser rule begins at nine stored characters, and there the package id may
// be longer but not shorter. Two empty ids are equal here; CheckPackage turns down an empty
// package id before it asks.
TEST(CodepushSystemLevel, ComponentIdOverAtMostNineCharacters) {
  struct Case {
    const char* stored;
    const char* package;
    bool fits;
  } cases[] = {
      {"5765AB", "5765AB", true},
      {"5765AB", "5765ABC", false},
      {"5765AB", "5765A", false},
      {"ABC", "ABC", true},
      {"ABC", "ABCD", false},
      {"123456789", "123456789", true},
      {"123456789", "123456789XYZ", true},  // a full stored id accepts a longer one
      {"123456789", "12345678", false},
      {"", "", true},
      {"", "X", false},
  };
  for (const Case& c : cases) {
    SysLevel fields;
    fields.componentId = c.stored;
    EXPECT_EQ(ComponentFits(c.package, RecordOf(fields)), c.fits) << c.stored << " " << c.package;
  }
}

namespace {

// A package and a Code Server that fit each other, in one temporary
// directory; each case spoils one thing.
struct CheckFixture {
  // Declared first because members are initialised in order and the three paths are built from it;
  // it is also destroyed last.
  TempDir tmp;
  std::string fix = tmp / "fix";
  std::string server = tmp / "server";
  std::string log = tmp / "log";
  // LogPath is process-wide, so two of these fixtures must not be alive at once: the later one
  // would take over the log of the earlier.
  CheckFixture(const std::string& header, const SysLevel& fields) {
    MakePackage(fix, header, {});
    MakeCodeServer(server, fields, {});
    WriteFile(server + "/b01.zip", "");  // only has to open
    LogPath = log;
  }
  // Without this, messages of later tests would still be sent to this fixture's log path.
  ~CheckFixture() { LogPath.clear(); }
};

// Sets the name and leaves the rest to the defaults of SysLevel, which have to agree with
// component 5765AB and version 4.0 for the "fits" case to hold.
SysLevel FittingServer() {
  SysLevel fields;
  fields.name = NameWithLanguage("VX Product", "EN_US");
  return fields;
}

}  // namespace

// Each row compares the result and the whole log, so a second message would fail the test as
// surely as a wrong one. Rows with several differences fix the order of the checks.
TEST(CodepushCheckPackage, EachCauseGivesOneMessageAndItsResult) {
  const std::string good = "* 5765AB 4.0 EN_US FIX01";
  struct Case {
    const char* what;
    std::string header;
    SysLevel fields;
    LONG result;
    std::string message;  // %F: bundle.lst, %S: the Code Server path
  };
  SysLevel otherVersion = FittingServer();
  otherVersion.versionByte = 0x41;
  SysLevel otherLanguage = FittingServer();
  otherLanguage.name = NameWithLanguage("VX Product", "DE_DE");
  // Component id, version and language all differ from the good header, yet the component message
  // alone is expected, because that check comes first.
  SysLevel allDiffer = otherLanguage;
  allDiffer.versionByte = 0x41;
  allDiffer.componentId = "999999999";
  SysLevel shortFile = FittingServer();
  // 152 bytes, one short of the 153 that the size test above accepts for a record at offset 40.
  shortFile.cut = 40 + 112;
  SysLevel emptyLanguage = FittingServer();
  // The name is set without NameWithLanguage, so the stored language reads as empty; the star fits
  // it all the same.
  emptyLanguage.name = "VX Product EN_US";
  // Records whose fields are as empty as a missing token: no component id,
  // version 0.0.0, a name that ends in blanks.
  SysLevel blankFields = FittingServer();
  blankFields.componentId = "";
  // A missing version token parses to 0, 0, 0 and would equal this record, so the check for an
  // empty token in CheckPackage is what refuses it.
  blankFields.versionByte = 0;
  blankFields.serviceLevel = "";
  blankFields.name = NameWithLanguage("VX Product ", "");
  Case cases[] = {
      {"fits", good, FittingServer(), 0, ""},
      {"any language", "* 5765AB 4.0 * FIX01", otherLanguage, 0, ""},
      {"empty language fits *", "* 5765AB 4.0 *", emptyLanguage, 0, ""},
      {"not a header", "5765AB 4.0 EN_US", FittingServer(), CODEPUSH_INVALID_PACKAGE,
       " ERROR:  Invalid KARV package.  %F has the incorrect format."},
      {"empty bundle.lst", "", FittingServer(), CODEPUSH_INVALID_PACKAGE,
       " ERROR:  Invalid KARV package.  %F has the incorrect format."},
      {"short system level file", good, shortFile, CODEPUSH_NO_CODE_SERVER,
       " ERROR:  %S does not contain a valid code server."},
      {"component id", "* 5765AC 4.0 EN_US", FittingServer(), CODEPUSH_COMPONENT_DIFFERS,
       " ERROR:  The software update is not compatible with the component id of the code "
       "server.  Software update=5765AC  Code server=5765AB."},
      {"component id first", "* 5765AB 4.0 EN_US", allDiffer, CODEPUSH_COMPONENT_DIFFERS,
       " ERROR:  The software update is not compatible with the component id of the code "
       "server.  Software update=5765AB  Code server=999999999."},
      {"no component id", "*", FittingServer(), CODEPUSH_COMPONENT_DIFFERS,
       " ERROR:  The software update is not compatible with the component id of the code "
       "server.  Software update=  Code server=5765AB."},
      {"version before language", good,
       [&] {
         // Version and language both differ here, and the expected message is the one for the
         // version.
         SysLevel f = otherVersion;
         f.name = otherLanguage.name;
         return f;
       }(),
       CODEPUSH_VERSION_DIFFERS,
       " ERROR:  The software update is not compatible with the version of the code server."},
      {"language", good, otherLanguage, CODEPUSH_LANGUAGE_DIFFERS,
       " ERROR:  The software update is not compatible with the language of the code "
       "server.  Software update=EN_US  Code server=DE_DE."},
      {"no language token", "* 5765AB 4.0", otherLanguage, CODEPUSH_LANGUAGE_DIFFERS,
       " ERROR:  The software update is not compatible with the language of the code "
       "server.  Software update=  Code server=DE_DE."},
      // A token the header lacks never fits, not even an empty field.
      {"only the marker", "*", blankFields, CODEPUSH_COMPONENT_DIFFERS,
       " ERROR:  The software update is not compatible with the component id of the code "
       "server.  Software update=  Code server=."},
      {"no version token", "* 5765AB",
       [&] {
         // The component id is filled in again so that the check gets past it and reaches the
         // missing version token.
         SysLevel f = blankFields;
         f.componentId = "5765AB";
         return f;
       }(),
       CODEPUSH_VERSION_DIFFERS,
       " ERROR:  The software update is not compatible with the version of the code server."},
      {"no language token, empty language", "* 5765AB 4.0",
       [&] {
         // Version and component id fit here, so the missing language token meets an empty stored
         // language and must still be refused.
         SysLevel f = FittingServer();
         f.name = NameWithLanguage("VX Product ", "");
         return f;
       }(),
       CODEPUSH_LANGUAGE_DIFFERS,
       " ERROR:  The software update is not compatible with the language of the code "
       "server.  Software update=  Code server=."},
  };
  for (Case& c : cases) {
    CheckFixture f(c.header, c.fields);
    // Makes the file truly empty, so that it opens but fgets finds no line. The expected message
    // is the one for a wrong format, not the one for a file that cannot be opened.
    if (c.header.empty()) WriteFile(f.fix + "/BUNDLE.LST", "");
    EXPECT_EQ(CheckPackage(f.fix.c_str(), f.server.c_str()), c.result) << c.what;
    std::string expected = c.message;
    // The temporary paths are known only at run time, so the marks are filled in here. A message
    // holds a mark at most once, and the 2 is the length of a mark.
    for (auto [mark, value] : {std::pair{"%F", f.fix + "/bundle.lst"}, std::pair{"%S", f.server}})
      if (size_t at = expected.find(mark); at != std::string::npos) expected.replace(at, 2, value);
    // A package that fits writes nothing, so no log file is made and ReadFile has to give an empty
    // text for it.
    EXPECT_EQ(ReadFile(f.log), expected.empty() ? "" : expected + "\n") << c.what;
  }
}

// Takes files away or renames them after the fixture is complete, so the one change explains the
// result. Each block has its own fixture and with it a new log.
TEST(CodepushCheckPackage, MissingFilesAndNamesWithoutRegardToCase) {
  const std::string header = "* 5765AB 4.0 EN_US FIX01";
  {
    CheckFixture f(header, FittingServer());
    std::remove((f.fix + "/BUNDLE.LST").c_str());
    EXPECT_EQ(CheckPackage(f.fix.c_str(), f.server.c_str()), CODEPUSH_INVALID_PACKAGE);
    EXPECT_EQ(ReadFile(f.log),
              " ERROR:  Invalid KARV package.  Could not open " + f.fix + "/bundle.lst.\n");
  }
  // Either missing file gives the same result and message, since the message names the directory
  // and not the file.
  for (const char* missing : {"b01.zip", "syslevel.qrt"}) {
    CheckFixture f(header, FittingServer());
    std::remove((f.server + "/" + missing).c_str());
    EXPECT_EQ(CheckPackage(f.fix.c_str(), f.server.c_str()), CODEPUSH_NO_CODE_SERVER) << missing;
    EXPECT_EQ(ReadFile(f.log), " ERROR:  " + f.server + " does not contain a valid code server.\n");
  }
  {
    // A directory named b01.zip is no b01.zip.
    CheckFixture f(header, FittingServer());
    // The file has to go before a directory can take its name. The directory may open like a file,
    // but the first read from it fails, and Readable catches that.
    std::remove((f.server + "/b01.zip").c_str());
    testing_support::MakeDirs(f.server + "/b01.zip");
    EXPECT_EQ(CheckPackage(f.fix.c_str(), f.server.c_str()), CODEPUSH_NO_CODE_SERVER);
  }
  {
    // BUNDLE.LST, B01.ZIP and SYSLEVEL.QRT are bundle.lst, b01.zip, syslevel.qrt.
    CheckFixture f(header, FittingServer());
    // The server's files are renamed to capitals while CheckPackage asks for small letters. The
    // empty log below shows that it got through the checks without a message.
    std::rename((f.server + "/b01.zip").c_str(), (f.server + "/B01.ZIP").c_str());
    std::rename((f.server + "/syslevel.qrt").c_str(), (f.server + "/SYSLEVEL.QRT").c_str());
    EXPECT_EQ(CheckPackage(f.fix.c_str(), f.server.c_str()), 0);
    EXPECT_EQ(ReadFile(f.log), "");
  }
}
