#include "outside/pkzip/zipentries.h"

#include <errno.h>
#include <fcntl.h>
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

// minizip's file functions over the archive's descriptor, through two
// small windows read with pread: the central directory is read in order
// through one while the local headers, far apart, go through the other.
// Memory stays a few kilobytes however many entries the archive holds (a
// mapping would keep every page it touched, and the pages around it).
const uint64_t kWindow = 8 * 1024;

struct Window {
  uint64_t at = 0;
  size_t length = 0;
  char bytes[kWindow];
};

struct Archive {
  int fd;
  uint64_t size;
  Window windows[2];
  int recent = 0;  // the window used last; a refill replaces the other
  bool failed = false;
};

struct Cursor {
  Archive* archive;
  uint64_t position;
};

// Copies what the windows hold of [position, position + length) into
// buffer, refilling one window at position when neither holds it.
size_t ReadAt(Archive& archive, uint64_t position, char* buffer, size_t length) {
  size_t done = 0;
  while (done < length && position < archive.size) {
    int index = -1;
    for (int i = 0; i < 2; ++i) {
      const Window& window = archive.windows[i];
      if (position >= window.at && position < window.at + window.length) index = i;
    }
    if (index < 0) index = 1 - archive.recent;
    archive.recent = index;
    Window* hit = &archive.windows[index];
    if (!(position >= hit->at && position < hit->at + hit->length)) {
      hit->at = position;
      hit->length = 0;
      ssize_t got;
      do {
        got = pread(archive.fd, hit->bytes, kWindow, static_cast<off_t>(position));
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        archive.failed = true;
        break;
      }
      hit->length = static_cast<size_t>(got);
    }
    size_t offset = static_cast<size_t>(position - hit->at);
    size_t part = hit->length - offset < length - done ? hit->length - offset : length - done;
    std::memcpy(buffer + done, hit->bytes + offset, part);
    done += part;
    position += part;
  }
  return done;
}

voidpf ZCALLBACK OpenArchived(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
  return new Cursor{static_cast<Archive*>(opaque), 0};
}

uLong ZCALLBACK ReadArchived(voidpf, voidpf stream, void* buffer, uLong size) {
  Cursor* cursor = static_cast<Cursor*>(stream);
  size_t length = ReadAt(*cursor->archive, cursor->position, static_cast<char*>(buffer), size);
  cursor->position += length;
  return static_cast<uLong>(length);
}

uLong ZCALLBACK WriteArchived(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellArchived(voidpf, voidpf stream) {
  return static_cast<Cursor*>(stream)->position;
}

long ZCALLBACK SeekArchived(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Cursor* cursor = static_cast<Cursor*>(stream);
  uint64_t size = cursor->archive->size;
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? cursor->position
                                                     : size;
  if (offset > size - base) return -1;
  cursor->position = base + offset;
  return 0;
}

int ZCALLBACK CloseArchived(voidpf, voidpf stream) {
  delete static_cast<Cursor*>(stream);
  return 0;
}

int ZCALLBACK ErrorArchived(voidpf, voidpf stream) {
  return static_cast<Cursor*>(stream)->archive->failed ? 1 : 0;
}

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

static bool IsEmptyArchive(Archive& archive) {
  const uint64_t kEndRecord = 22;
  char end[kEndRecord];
  if (archive.size < kEndRecord || ReadAt(archive, 0, end, kEndRecord) != kEndRecord ||
      std::memcmp(end, "PK\x05\x06", 4) != 0)
    return false;
  for (size_t i = 4; i < 20; ++i)  // disks, counts, directory size and offset
    if (end[i] != 0) return false;
  return Get16(end + 20) == archive.size - kEndRecord;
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
  Archive archive{fd, static_cast<uint64_t>(st.st_size), {}, 0, false};
  zlib_filefunc64_def io = {OpenArchived, ReadArchived,  WriteArchived, TellArchived,
                            SeekArchived, CloseArchived, ErrorArchived, &archive};
  unzFile zip = unzOpen2_64("", &io);
  bool ok = zip != nullptr && ReadTable(zip, archive.size, entries, error);
  if (zip == nullptr) {
    // minizip takes an end record at offset 0 for none at all, so an
    // archive of no entries (only that record and its comment) is read here.
    ok = IsEmptyArchive(archive);
    if (!ok) error = "is not a zip archive, or is damaged";
  }
  if (zip != nullptr) unzClose(zip);
  if (ok && archive.failed) {
    error = "cannot be read";
    ok = false;
  }
  return ok;
}

bool ReadZipEntryNames(const std::string& path, std::vector<std::string>& names,
                       std::string& error) {
  names.clear();
  int fd = OpenArchive(path, error);
  if (fd < 0) return false;
  std::vector<ZipEntry> entries;
  bool ok = ReadZipEntries(fd, entries, error);
  close(fd);
  if (ok)
    for (ZipEntry& entry : entries) names.push_back(std::move(entry.name));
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
