#include "outside/pkzip/zipentries.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstring>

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

namespace {

// minizip's file functions over a read-only mapping of the archive.
struct Mapping {
  const char* data;
  uint64_t size;
};
struct Cursor {
  const Mapping* mapping;
  uint64_t position;
};

voidpf ZCALLBACK OpenMapped(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
  return new Cursor{static_cast<const Mapping*>(opaque), 0};
}

uLong ZCALLBACK ReadMapped(voidpf, voidpf stream, void* buffer, uLong size) {
  Cursor* cursor = static_cast<Cursor*>(stream);
  uint64_t left = cursor->mapping->size - cursor->position;
  uLong length = size < left ? size : static_cast<uLong>(left);
  if (length > 0) std::memcpy(buffer, cursor->mapping->data + cursor->position, length);
  cursor->position += length;
  return length;
}

uLong ZCALLBACK WriteMapped(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMapped(voidpf, voidpf stream) {
  return static_cast<Cursor*>(stream)->position;
}

long ZCALLBACK SeekMapped(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Cursor* cursor = static_cast<Cursor*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? cursor->position
                                                     : cursor->mapping->size;
  if (offset > cursor->mapping->size - base) return -1;
  cursor->position = base + offset;
  return 0;
}

int ZCALLBACK CloseMapped(voidpf, voidpf stream) {
  delete static_cast<Cursor*>(stream);
  return 0;
}

int ZCALLBACK ErrorMapped(voidpf, voidpf) { return 0; }

}  // namespace

// Reads the entry table through minizip; the caller closes zip.
static bool ReadTable(unzFile zip, uint64_t size, std::vector<ZipEntry>& entries,
                      std::string& error) {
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
      return false;
    }
    entry.dataOffset = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    if (entry.dataOffset > size || entry.compressedSize > size - entry.dataOffset) {
      error = "entry " + entry.name + " lies past the end of the archive";
      return false;
    }
    entries.push_back(std::move(entry));
    code = unzGoToNextFile(zip);
    if (code == UNZ_END_OF_LIST_OF_FILE) code = UNZ_OK;
  }
  if (code != UNZ_OK || entries.size() != global.number_entry) {
    error = code != UNZ_OK ? UnzipError(code) : "has fewer entries than its directory says";
    return false;
  }
  return true;
}

static unsigned Get16(const char* at) {
  return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

static bool IsEmptyArchive(const Mapping& mapping) {
  const uint64_t kEndRecord = 22;
  if (mapping.size < kEndRecord || std::memcmp(mapping.data, "PK\x05\x06", 4) != 0) return false;
  for (int i = 4; i < 20; ++i)  // disks, counts, directory size and offset
    if (mapping.data[i] != 0) return false;
  return Get16(mapping.data + 20) == mapping.size - kEndRecord;
}

int OpenArchive(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) error = errno == ENOENT ? "does not exist" : std::strerror(errno);
  return fd;
}

bool ReadZipEntries(int fd, std::vector<ZipEntry>& entries, std::string& error) {
  entries.clear();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return false;
  }
  Mapping mapping = {nullptr, static_cast<uint64_t>(st.st_size)};
  void* mapped = nullptr;
  if (st.st_size > 0) {
    mapped = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      error = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    mapping.data = static_cast<const char*>(mapped);
  }
  zlib_filefunc64_def io = {OpenMapped, ReadMapped,  WriteMapped, TellMapped,
                            SeekMapped, CloseMapped, ErrorMapped, &mapping};
  unzFile zip = unzOpen2_64("", &io);
  bool ok = zip != nullptr && ReadTable(zip, static_cast<uint64_t>(st.st_size), entries, error);
  if (zip == nullptr) {
    // minizip takes an end record at offset 0 for none at all, so an
    // archive of no entries (only that record and its comment) is read here.
    ok = IsEmptyArchive(mapping);
    if (!ok) error = "is not a zip archive, or is damaged";
  }
  if (zip != nullptr) unzClose(zip);
  if (mapped != nullptr) munmap(mapped, static_cast<size_t>(st.st_size));
  return ok;
}
bool IsDirectoryEntry(const ZipEntry& entry) {
  return !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
}

unsigned UnixMode(const ZipEntry& entry) {
  const unsigned kUnix = 3;
  if ((entry.versionMadeBy >> 8) != kUnix) return 0;
  return (entry.externalAttributes >> 16) & 07777;
}
