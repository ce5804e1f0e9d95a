/*
 * Builds Code Server and package directories for tests and reads zips and text back.
 * MakeCodeServer and MakePackage create the directory before writing into it, then hand the zips
 * to MakeZips. SysLevelBytes fills a zeroed buffer by position, so a field left short stays
 * NUL-padded.
 */
#include "testing/codeserverfixture.h"

#include <cstring>

#include "testing/testsupport.h"

namespace codeserver_fixture {

std::string NameWithLanguage(const std::string& product, const std::string& language) {
  std::string name = product;
  // A 2-byte language leaves 77 bytes for the product, padded or cut. A language over 79 bytes
  // would wrap the subtraction.
  name.resize(79 - language.size(), '\0');
  return name + language;
}

static void Put(std::string& bytes, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size(); ++i) bytes[at + i] = text[i];
}

std::string SysLevelBytes(const SysLevel& fields) {
  std::string bytes(fields.offset + 113, '\0');
  if (bytes.size() < 37) bytes.resize(37, '\0');
  // Lowest byte first: offset 40 is stored as 28 00 00 00 hexadecimal.
  for (int i = 0; i < 4; ++i) bytes[33 + i] = static_cast<char>(fields.offset >> (8 * i));
  size_t r = fields.offset;
  bytes[r + 3] = static_cast<char>(fields.versionByte);
  bytes[r + 4] = static_cast<char>(fields.modification);
  Put(bytes, r + 15, fields.serviceLevel, 8);
  Put(bytes, r + 23, fields.name, 80);
  Put(bytes, r + 103, fields.componentId, 9);
  bytes[r + 112] = static_cast<char>(fields.refresh);
  // Cutting comes last, so the writes above have the full size to work in.
  if (fields.cut != 0) bytes.resize(fields.cut);
  return bytes;
}

static void MakeZips(const std::string& dir, const Zips& zips) {
  for (const auto& [name, entries] : zips) ziptesting::MakeZip(dir + "/" + name, entries);
}

void MakeCodeServer(const std::string& dir, const SysLevel& fields, const Zips& zips) {
  testing_support::MakeDirs(dir);
  testing_support::WriteFile(dir + "/syslevel.qrt", SysLevelBytes(fields));
  testing_support::WriteFile(dir + "/cpyright.dat", "(C) old\n");
  MakeZips(dir, zips);
}

void MakePackage(const std::string& dir, const std::string& header, const Zips& zips) {
  testing_support::MakeDirs(dir);
  testing_support::WriteFile(dir + "/BUNDLE.LST", header + "\nB01.ZIP\n");
  MakeZips(dir, zips);
}

std::map<std::string, std::string> ZipEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  std::string error;
  if (!ziptesting::ReadZip(path, entries, &error)) return {{"<unreadable>", error}};
  return entries;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // A final newline adds no empty line, but an inner one does: "a\n\nb\n" gives "a", "" and "b".
    start = end + 1;
  }
  return lines;
}

}  // namespace codeserver_fixture
