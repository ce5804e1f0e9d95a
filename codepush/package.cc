/*
 * Decides whether an update package fits a Code Server by comparing the first line of bundle.lst
 * with the server's system level record. CheckPackage runs the tests in a fixed order, with
 * ParseVersion turning the version token into the numbers that VersionFits compares. The first
 * test that fails writes its message through Report, sets the result and skips the rest. Once
 * bundle.lst is open, every way out passes the label done, where the files are closed.
 */
#include "codepush/package.h"

#include <cstdio>
#include <cstring>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/kit/stdiofile.h"

// The next token of text from position at, or an empty text at its end.
static std::string NextToken(const std::string& text, size_t& at, const char* separators) {
  // Separators in front of a token are skipped as a run, so "4..1" split at periods gives "4" and
  // then "1", with no empty token between them.
  size_t start = text.find_first_not_of(separators, at);
  if (start == std::string::npos) {
    at = text.size();
    return std::string();
  }
  size_t end = text.find_first_of(separators, start);
  if (end == std::string::npos) end = text.size();
  at = end;
  return text.substr(start, end - start);
}

// The decimal value of the leading digits of part, 0 without any; held
// below a bound so that no digit string overflows.
static long LeadingNumber(const std::string& part) {
  long value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    // Digits are dropped once the value has nine significant ones, so it stays at 999999999 or
    // below.
    if (value < 100000000) value = value * 10 + (c - '0');
  }
  return value;
}

// The minor number is split into two halves of four bits. In "4.21.0" the minor 21 is 0x15: its
// upper half 1 joins the major as 16 * 4 + 1 = 0x41 and its lower half 5 is the modification. In
// "4.10.2" the minor 10 is 0x0A with an empty upper half, so the byte is 0x4A and the modification
// 0.
PackageVersion ParseVersion(const std::string& token) {
  long parts[3] = {0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::string part = NextToken(token, at, ".");
    if (part.empty()) break;
    parts[i] = LeadingNumber(part);
  }
  long major = parts[0], minor = parts[1];
  PackageVersion version;
  if ((minor & 0xF0) != 0) {
    version.versionByte = 16 * major + ((minor & 0xF0) >> 4);
    version.modification = minor & 0x0F;
  } else {
    version.versionByte = 16 * major + (minor & 0x0F);
    version.modification = 0;
  }
  version.refresh = parts[2];
  return version;
}

// A stored id that fills its field may be the start of a longer one, so "123456789" accepts
// "123456789XYZ". The package id "12345678" still fails, because compare sees eight characters
// against nine.
bool ComponentFits(const std::string& packageId, const SystemLevelRecord& record) {
  std::string stored = StoredComponentId(record);
  if (stored.size() == sizeof record.componentId)
    return packageId.compare(0, stored.size(), stored) == 0;
  return packageId == stored;
}

// Compares the whole field as bytes, since a level that fills it leaves no room for a terminator.
static bool ServiceLevelIs(const SystemLevelRecord& record, const char* level) {
  return std::memcmp(record.serviceLevel, level, sizeof record.serviceLevel) == 0;
}

// A record at 4.0.0 can stand for package 4.0.0 or 4.0.1, and the service level tells which.
// Package "4.0.1" has refresh 1 and fits such a record with "QZ27500_" although the stored refresh
// is 0. Package "4.0.2" meets neither exception and fails the plain comparison below.
bool VersionFits(const PackageVersion& version, const SystemLevelRecord& record) {
  bool recordAt400 =
      record.versionByte == 0x40 && record.modificationLevel == 0 && record.refreshLevel == 0;
  if (recordAt400 && version.versionByte == 0x40 && version.modification == 0) {
    if (version.refresh == 1) return ServiceLevelIs(record, "QZ27500_");
    if (version.refresh == 0) return ServiceLevelIs(record, "QZ20000_");
  }
  return record.versionByte == version.versionByte &&
         record.modificationLevel == version.modification && record.refreshLevel == version.refresh;
}

bool LanguageFits(const std::string& packageLanguage, const SystemLevelRecord& record) {
  return packageLanguage == "*" || packageLanguage == StoredLanguage(record);
}

// Whether an opened file can also be read: a directory opens on this system,
// but reading it fails.
static bool Readable(FILE* file) {
  char byte;
  // The count read is not looked at: an empty file gives 0 bytes at its end without an error and
  // still counts as readable.
  std::fread(&byte, 1, 1, file);
  return !std::ferror(file);
}

LONG CheckPackage(const char* fixPath, const char* codeServerPath) {
  LONG result = CODEPUSH_OK;
  MessageArgs args{result, nullptr, nullptr};
  // args.text1 will point into this string, so it is a named variable that outlives the Report
  // calls.
  std::string bundlePath = std::string(fixPath) + "/bundle.lst";
  FILE* bundle = OpenStdioFile(bundlePath.c_str(), "rt");
  if (bundle == nullptr) {
    args.text1 = bundlePath.c_str();
    Report(MSG_NO_BUNDLE_LIST, args);
    return CODEPUSH_INVALID_PACKAGE;
  }

  // The extra byte is for the terminator, so fgets takes at most BUNDLE_HEADER_LENGTH characters
  // and leaves the rest of a longer line unread.
  char line[BUNDLE_HEADER_LENGTH + 1] = "";
  PackageHeader header;
  // Set before the first goto because done tests it. The block below keeps version and b01Path out
  // of scope at done, since C++ forbids a jump past their initialisation into their scope.
  FILE* b01 = nullptr;
  SystemLevelRecord record;
  if (std::fgets(line, sizeof line, bundle) == nullptr || !ParseBundleHeader(line, &header)) {
    args.text1 = bundlePath.c_str();
    Report(MSG_BAD_BUNDLE_LIST, args);
    result = CODEPUSH_INVALID_PACKAGE;
    goto done;
  }
  {
    PackageVersion version = ParseVersion(header.version);
    std::string b01Path = std::string(codeServerPath) + "/b01.zip";
    b01 = OpenStdioFile(b01Path.c_str(), "rt");
    // A system level file too short for its record counts as no system level
    // file: the directory is then no Code Server.
    if (b01 == nullptr || !Readable(b01) ||
        ReadCodeServerLevel(codeServerPath, &record) != SYSTEM_LEVEL_OK) {
      args.text1 = codeServerPath;
      Report(MSG_NO_CODE_SERVER, args);
      result = CODEPUSH_NO_CODE_SERVER;
      goto done;
    }
    // A token the header lacks never fits, whatever the record holds.
    if (header.componentId.empty() || !ComponentFits(header.componentId, record)) {
      // A named copy keeps the characters alive until Report has returned; args holds plain
      // pointers.
      std::string stored = StoredComponentId(record);
      args.text1 = header.componentId.c_str();
      args.text2 = stored.c_str();
      Report(MSG_COMPONENT_DIFFERS, args);
      result = CODEPUSH_COMPONENT_DIFFERS;
      goto done;
    }
    if (header.version.empty() || !VersionFits(version, record)) {
      Report(MSG_VERSION_DIFFERS, args);
      result = CODEPUSH_VERSION_DIFFERS;
      goto done;
    }
    if (header.language.empty() || !LanguageFits(header.language, record)) {
      std::string stored = StoredLanguage(record);
      args.text1 = header.language.c_str();
      args.text2 = stored.c_str();
      Report(MSG_LANGUAGE_DIFFERS, args);
      result = CODEPUSH_LANGUAGE_DIFFERS;
    }
  }
done:
  if (b01) std::fclose(b01);
  std::fclose(bundle);
  return result;
}
