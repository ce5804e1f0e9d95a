// The level an update package declares: the version, language and fix id
// of the first line of its BUNDLE.LST ("* VX2 4.1 ENU KARV042"), "???" for
// each that the line lacks or when there is no such file.
#pragma once

#include <optional>
#include <string>

struct PackageHeader {
  std::string Version = "???";
  std::string Language = "???";
  std::string FixId = "???";
};

// Reads the header line of source's BUNDLE.LST (no source: all "???").
PackageHeader ReadPackageHeader(const std::optional<std::string>& source);
// The same in one read for a directory that may lack the file: false when
// it holds no BUNDLE.LST or the file cannot be opened (*header all "???").
bool ReadPresentPackageHeader(const std::string& directory, PackageHeader* header);
