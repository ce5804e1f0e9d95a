// Fixtures of the Code Server tests: system level files built field by
// field, and Code Server and package directories with their zips.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/ziptesting.h"

namespace codeserver_fixture {

// The fields a system level file carries, at the places the check reads
// them; everything else is zero.
struct SysLevel {
  uint32_t offset = 40;  // stored at byte 33
  uint8_t versionByte = 0x40;
  uint8_t modification = 0;
  std::string serviceLevel = "QZ20000_";  // up to 8 bytes, NUL-padded
  std::string name;                       // up to 80 bytes, NUL-padded
  std::string componentId = "5765AB";     // up to 9 bytes, NUL-padded
  uint8_t refresh = 0;
  size_t cut = 0;  // when not 0, the file is cut to this size
};

// A 79-byte name field: product, NUL bytes, then language in its last bytes.
std::string NameWithLanguage(const std::string& product, const std::string& language);
// The bytes of a system level file.
std::string SysLevelBytes(const SysLevel& fields);

using Zips = std::map<std::string, std::vector<ziptesting::Entry>>;

// A Code Server: syslevel.qrt, cpyright.dat and the given zips (b01.zip
// among them unless left out).
void MakeCodeServer(const std::string& dir, const SysLevel& fields, const Zips& zips);
// A package: BUNDLE.LST with header as its first line, and the given zips.
void MakePackage(const std::string& dir, const std::string& header, const Zips& zips);

// Every entry of a zip by name, or {"<unreadable>": error}.
std::map<std::string, std::string> ZipEntries(const std::string& path);

// Lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace codeserver_fixture
