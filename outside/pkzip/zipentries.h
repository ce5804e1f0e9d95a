// The entry table of an existing zip archive, read with minizip through a
// few kilobytes of buffer (no system call per record, and memory that does
// not grow with the archive): for each entry its stored name, the fields a
// copy needs, and where its compressed data begins, so that entries can be
// inflated or copied raw with pread.  Local headers are checked against the
// central directory on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;  // as stored; a name ending in "/" or "\" is a directory
  uint16_t method = 0;
  uint16_t flag = 0;
  uint16_t versionMadeBy = 0;
  uint32_t crc = 0;
  uint32_t dosTime = 0;  // MS-DOS date in the high 16 bits, time in the low
  uint32_t externalAttributes = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t dataOffset = 0;  // first byte of the compressed data in the archive
};

// Opens the archive at path for reading without blocking (a FIFO or device
// in its place never hangs the tool).  -1 with error set when it cannot.
int OpenArchive(const std::string& path, std::string& error);

// Reads every entry of the archive open at fd, in central directory order.
// False, with error set, when it is not a regular file or not a zip, an
// entry's local header disagrees with its central one, or its data lies
// past the end of the file.
bool ReadZipEntries(int fd, std::vector<ZipEntry>& entries, std::string& error);

// The stored names of every entry of the archive at path, in central
// directory order; false, with error set, where ReadZipEntries would fail.
// For a caller that only needs to know what an archive would write.
bool ReadZipEntryNames(const std::string& path, std::vector<std::string>& names,
                       std::string& error);

// True for a name that ends in a separator.
bool IsDirectoryEntry(const ZipEntry& entry);

// The Unix permission bits an entry was stored with by a Unix tool, else 0.
unsigned UnixMode(const ZipEntry& entry);
