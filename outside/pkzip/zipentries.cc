#include "outside/pkzip/zipentries.h"

#include <sys/stat.h>
#include <unzip.h>

static const char* UnzipError(int code) {
  switch (code) {
    case UNZ_ERRNO:
      return "cannot be read";
    case UNZ_BADZIPFILE:
      return "is not a valid zip archive";
    case UNZ_PARAMERROR:
    case UNZ_INTERNALERROR:
      return "cannot be read as a zip archive";
    default:
      return "is damaged";
  }
}

bool ReadZipEntries(const std::string& path, std::vector<ZipEntry>& entries, std::string& error) {
  entries.clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = "does not exist";
    return false;
  }
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) {
    error = "is not a zip archive, or is damaged";
    return false;
  }
  unz_global_info64 global;
  int code = unzGetGlobalInfo64(zip, &global);
  if (code == UNZ_OK) code = unzGoToFirstFile(zip);
  // An archive with no entries has nothing to go to.
  if (code == UNZ_END_OF_LIST_OF_FILE && global.number_entry == 0) code = UNZ_OK;
  std::string name(65536, '\0');
  while (code == UNZ_OK && entries.size() < global.number_entry) {
    unz_file_info64 info;
    code = unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0);
    if (code != UNZ_OK) break;
    ZipEntry entry;
    entry.name.assign(name.data(), info.size_filename);
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.flag = static_cast<uint16_t>(info.flag);
    entry.versionMadeBy = static_cast<uint16_t>(info.version);
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.dosTime = static_cast<uint32_t>(info.dosDate);
    entry.externalAttributes = static_cast<uint32_t>(info.external_fa);
    entry.compressedSize = info.compressed_size;
    entry.size = info.uncompressed_size;
    // Opening raw reads and checks the local header, and tells where the
    // data starts; nothing is inflated.
    int method = 0, level = 0;
    code = unzOpenCurrentFile2(zip, &method, &level, 1);
    if (code != UNZ_OK) {
      error = "entry " + entry.name + " has a damaged local header";
      unzClose(zip);
      return false;
    }
    entry.dataOffset = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    if (entry.dataOffset > static_cast<uint64_t>(st.st_size) ||
        entry.compressedSize > static_cast<uint64_t>(st.st_size) - entry.dataOffset) {
      error = "entry " + entry.name + " lies past the end of the archive";
      unzClose(zip);
      return false;
    }
    entries.push_back(std::move(entry));
    code = unzGoToNextFile(zip);
    if (code == UNZ_END_OF_LIST_OF_FILE) code = UNZ_OK;
  }
  unzClose(zip);
  if (code != UNZ_OK || entries.size() != global.number_entry) {
    error = code != UNZ_OK ? UnzipError(code) : "has fewer entries than its directory says";
    return false;
  }
  return true;
}

bool IsDirectoryEntry(const ZipEntry& entry) {
  return !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
}

unsigned UnixMode(const ZipEntry& entry) {
  const unsigned kUnix = 3;
  if ((entry.versionMadeBy >> 8) != kUnix) return 0;
  return (entry.externalAttributes >> 16) & 07777;
}
