/*
 * Builds the archive front to back: each local header and its data go through the pending buffer
 * to the temporary file, while the matching directory record collects in memory until the commit
 * appends it. The writer's offset counts buffered bytes too, so it is the archive position of the
 * next byte whether or not that has been flushed. Calls run from open through the adds to commit
 * or discard, and a piecewise entry must be ended before another entry is added, or their bytes
 * would mix. After a failed add the archive may hold half an entry, so it is to be discarded, not
 * committed.
 */
#include "outside/pkzip/zipwriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

// Entries this tool makes say "Unix, zip 2.0", so that readers take the
// permission bits from the high half of the external attributes.
static const uint16_t kMadeByUnix = (3 << 8) | 20;
static const uint16_t kNeeded = 20;
static const uint16_t kNeededZip64 = 45;
// Also the zip64 marker for "look in the extra field", so a value of exactly 0xffffffff already
// needs zip64; hence the >= in the tests below.
static const uint32_t kMax32 = 0xffffffffu;
static const uint16_t kMax16 = 0xffff;
static const size_t kFlushAt = 1 << 20;
static const size_t kChunk = 1 << 20;

// Keeps the first message, since later failures are often only its consequences, and returns false
// so that callers can return it directly.
static bool Fail(ZipWriter& writer, const std::string& what) {
  if (writer.error.empty()) writer.error = what;
  return false;
}

// Must run while errno is still that of the failed call. Zero becomes EIO, so that the message
// never reports success.
static bool FailErrno(ZipWriter& writer, const std::string& what) {
  return Fail(writer, what + ": " + std::strerror(errno != 0 ? errno : EIO));
}

// Low byte first, as zip records are laid out: 0x0403 goes out as 03 04. Higher bits are dropped
// silently, so callers check the range or put a marker instead.
static void Put16(std::vector<char>& out, uint64_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

static void Put32(std::vector<char>& out, uint64_t value) {
  Put16(out, value & 0xffff);
  Put16(out, (value >> 16) & 0xffff);
}

static void Put64(std::vector<char>& out, uint64_t value) {
  Put32(out, value & kMax32);
  Put32(out, value >> 32);
}

// Loops because write may take only part of the buffer. On failure pending stays whole though some
// of it may be in the file, so a second try would write those bytes twice.
static bool Flush(ZipWriter& writer) {
  const char* at = writer.pending.data();
  size_t left = writer.pending.size();
  while (left > 0) {
    ssize_t n = write(writer.fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FailErrno(writer, "cannot write the new " + writer.target);
    at += n;
    left -= static_cast<size_t>(n);
  }
  writer.pending.clear();
  return true;
}

static bool Append(ZipWriter& writer, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  writer.pending.insert(writer.pending.end(), bytes, bytes + length);
  writer.offset += length;
  return writer.pending.size() < kFlushAt || Flush(writer);
}

bool ZipWriterOpen(ZipWriter& writer, const std::string& target) {
  writer.target = target;
  writer.error.clear();
  writer.offset = 0;
  writer.count = 0;
  writer.pending.clear();
  // Room for a buffer just under the flush limit plus one full chunk, the most ZipWriterCopyRaw
  // puts there while reading, so its reads need no reallocation.
  writer.pending.reserve(kFlushAt + kChunk);
  writer.central.clear();
  struct stat st;
  bool existing = stat(target.c_str(), &st) == 0;
  if (int error = AtomicFileBegin(writer.file, target, 0666)) {
    errno = error;
    return FailErrno(writer, "cannot create a file beside " + target);
  }
  writer.fd = writer.file.fd;
  // The old archive's permissions stay; a new one gets 0666 less the umask.
  if (existing && fchmod(writer.fd, st.st_mode & 07777) != 0) {
    FailErrno(writer, "cannot set the permissions of the new " + target);
    ZipWriterDiscard(writer);
    return false;
  }
  return true;
}

// Names that are valid UTF-8 with bytes above ASCII are marked as UTF-8;
// others are stored as they are, unmarked.
static bool IsUtf8Beyond7Bit(const std::string& name) {
  bool high = false;
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The lead byte tells how many continuation bytes follow. A byte that cannot lead gets
    // name.size(), which makes the next test fail.
    size_t more = c < 0x80             ? 0
                  : (c & 0xe0) == 0xc0 ? 1
                  : (c & 0xf0) == 0xe0 ? 2
                  : (c & 0xf8) == 0xf0 ? 3
                                       : name.size();
    // Also catches a sequence cut off by the end of the name: a lone C3 needs one more byte, and 1
    // <= 1 returns false.
    if (name.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xc0) != 0x80) return false;
    high = high || more > 0;
    i += more + 1;
  }
  return high;
}

// What one entry's records carry.  The local header always states the
// sizes and checksum (no data descriptor).
struct Record {
  // Borrowed: the entry must outlive the record.
  const ZipEntry* entry;
  uint16_t flag;
  uint16_t madeBy;
  uint64_t compressedSize;
  bool zip64;  // sizes go into a zip64 extra field in the local header
};

// The length depends only on the name and on zip64, not on sizes or checksum. ZipWriterEnd relies
// on this to overwrite a header in place.
static std::vector<char> LocalHeader(const Record& record) {
  const ZipEntry& entry = *record.entry;
  std::vector<char> out;
  out.reserve(30 + entry.name.size() + 20);
  Put32(out, 0x04034b50);
  Put16(out, record.zip64 ? kNeededZip64 : kNeeded);
  Put16(out, record.flag);
  Put16(out, entry.method);
  Put32(out, entry.dosTime);
  Put32(out, entry.crc);
  Put32(out, record.zip64 ? kMax32 : record.compressedSize);
  Put32(out, record.zip64 ? kMax32 : entry.size);
  Put16(out, entry.name.size());
  // Four bytes of tag and length, then two sizes of eight bytes. The local field carries both
  // sizes even when just one is large.
  Put16(out, record.zip64 ? 20 : 0);
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  if (record.zip64) {
    Put16(out, 0x0001);
    Put16(out, 16);
    Put64(out, entry.size);
    Put64(out, record.compressedSize);
  }
  return out;
}

// Called last for each entry, once its header and data are accepted, so that a failed entry gets
// no directory record and is not counted.
static void AddCentral(ZipWriter& writer, const Record& record, uint64_t localOffset) {
  const ZipEntry& entry = *record.entry;
  bool bigSize = entry.size >= kMax32, bigPacked = record.compressedSize >= kMax32,
       bigOffset = localOffset >= kMax32;
  // Unlike the local header, the directory lists only the values that do not fit, in the fixed
  // order size, compressed size, offset. A large offset alone gives extra = 8 and a field of 12
  // bytes with its tag and length.
  uint16_t extra = (bigSize ? 8 : 0) + (bigPacked ? 8 : 0) + (bigOffset ? 8 : 0);
  std::vector<char>& out = writer.central;
  Put32(out, 0x02014b50);
  Put16(out, record.madeBy);
  Put16(out, record.zip64 || extra > 0 ? kNeededZip64 : kNeeded);
  Put16(out, record.flag);
  Put16(out, entry.method);
  Put32(out, entry.dosTime);
  Put32(out, entry.crc);
  Put32(out, bigPacked ? kMax32 : record.compressedSize);
  Put32(out, bigSize ? kMax32 : entry.size);
  Put16(out, entry.name.size());
  Put16(out, extra > 0 ? extra + 4 : 0);
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, entry.externalAttributes);
  Put32(out, bigOffset ? kMax32 : localOffset);
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  if (extra > 0) {
    Put16(out, 0x0001);
    Put16(out, extra);
    if (bigSize) Put64(out, entry.size);
    if (bigPacked) Put64(out, record.compressedSize);
    if (bigOffset) Put64(out, localOffset);
  }
  ++writer.count;
}

// The header has 16 bits for the name's length. The message quotes only the first 64 bytes.
static bool CheckName(ZipWriter& writer, const ZipEntry& entry) {
  if (entry.name.size() <= kMax16) return true;
  return Fail(writer, entry.name.substr(0, 64) + "...: the name is too long for a zip");
}

// For entries compressed by the caller: flag, maker and compressed size are set here, and those in
// entry are ignored.
static Record NewRecord(const ZipEntry& entry, uint64_t compressedSize) {
  uint16_t flag = IsUtf8Beyond7Bit(entry.name) ? 0x0800 : 0;
  bool zip64 = entry.size >= kMax32 || compressedSize >= kMax32;
  return {&entry, flag, kMadeByUnix, compressedSize, zip64};
}

bool ZipWriterAddCompressed(ZipWriter& writer, const ZipEntry& entry, const void* data,
                            size_t length) {
  if (!CheckName(writer, entry)) return false;
  Record record = NewRecord(entry, length);
  uint64_t at = writer.offset;
  std::vector<char> header = LocalHeader(record);
  if (!Append(writer, header.data(), header.size()) || !Append(writer, data, length)) return false;
  AddCentral(writer, record, at);
  return true;
}

bool ZipWriterCopyRaw(ZipWriter& writer, const ZipEntry& entry, int sourceFd) {
  if (entry.method != 0 && entry.method != Z_DEFLATED)
    return Fail(writer, entry.name + ": compression method " + std::to_string(entry.method) +
                            " cannot be copied");
  if (!CheckName(writer, entry)) return false;
  // Sizes and checksum go into the local header, so the data descriptor
  // flag goes; the encryption, deflate option and UTF-8 bits stay.
  Record record = {&entry, static_cast<uint16_t>(entry.flag & 0x0807), entry.versionMadeBy,
                   entry.compressedSize, entry.size >= kMax32 || entry.compressedSize >= kMax32};
  uint64_t at = writer.offset;
  std::vector<char> header = LocalHeader(record);
  if (!Append(writer, header.data(), header.size())) return false;
  uint64_t left = entry.compressedSize;
  off_t from = static_cast<off_t>(entry.dataOffset);
  while (left > 0) {
    // Read straight into the buffer; past a chunk, let the kernel copy.
    if (left > kChunk) {
      // copy_file_range writes at the descriptor's own position, so the buffered bytes, this
      // entry's header among them, must reach the file first.
      if (!Flush(writer)) return false;
      ssize_t n = copy_file_range(sourceFd, &from, writer.fd, nullptr, left, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        left -= static_cast<uint64_t>(n);
        writer.offset += static_cast<uint64_t>(n);
        continue;
      }
      // These errors mean that the kernel cannot copy between these two files; the code then falls
      // through to an ordinary read of one chunk.
      if (n == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
        return FailErrno(writer, "cannot copy entry " + entry.name);
    }
    size_t part = left < kChunk ? static_cast<size_t>(left) : kChunk;
    // The buffer grows by the whole part before the read and is cut back afterwards to what
    // arrived, so that no unread filler enters the archive.
    size_t have = writer.pending.size();
    writer.pending.resize(have + part);
    ssize_t n = pread(sourceFd, writer.pending.data() + have, part, from);
    if (n < 0 && errno == EINTR) {
      writer.pending.resize(have);
      continue;
    }
    if (n <= 0) {
      writer.pending.resize(have);
      // End of file sets no errno, yet the entry still lacks bytes.
      if (n == 0) errno = EIO;
      return FailErrno(writer, "cannot read entry " + entry.name);
    }
    writer.pending.resize(have + static_cast<size_t>(n));
    from += n;
    left -= static_cast<uint64_t>(n);
    writer.offset += static_cast<uint64_t>(n);
    if (writer.pending.size() >= kFlushAt && !Flush(writer)) return false;
  }
  AddCentral(writer, record, at);
  return true;
}

// The header goes out with a compressed size of 0 as a placeholder; only ZipWriterEnd makes it
// true.
bool ZipWriterBegin(ZipWriter& writer, ZipPiecewise& piecewise, const ZipEntry& entry) {
  if (!CheckName(writer, entry)) return false;
  piecewise.entry = entry;
  piecewise.headerAt = writer.offset;
  piecewise.packed = 0;
  // Deflate can grow data a little: an entry within reach of 4 GiB gets its
  // zip64 field now, since the header is written before the data.
  piecewise.zip64 = entry.size >= 0xff000000u;
  Record record = NewRecord(piecewise.entry, 0);
  // Overrides the choice NewRecord made from the sizes, because the header's length is settled
  // here and must be the same in ZipWriterEnd.
  record.zip64 = piecewise.zip64;
  std::vector<char> header = LocalHeader(record);
  return Append(writer, header.data(), header.size());
}

bool ZipWriterAppend(ZipWriter& writer, ZipPiecewise& piecewise, const void* data, size_t length) {
  piecewise.packed += length;
  return Append(writer, data, length);
}

bool ZipWriterEnd(ZipWriter& writer, ZipPiecewise& piecewise, uint32_t crc) {
  if (!piecewise.zip64 && piecewise.packed >= kMax32)
    return Fail(writer, piecewise.entry.name + ": does not deflate to less than 4 GiB");
  piecewise.entry.crc = crc;
  Record record = NewRecord(piecewise.entry, piecewise.packed);
  record.zip64 = piecewise.zip64;
  // The header again, now with its checksum and sizes, over the first one.
  std::vector<char> header = LocalHeader(record);
  // Archive position of the first byte still in pending. With offset 5000 and 1000 bytes pending
  // it is 4000, so a header at 4200 lies 200 bytes into the buffer. A header is appended in one
  // call and a flush empties the buffer, so it is never split between file and buffer.
  uint64_t buffered = writer.offset - writer.pending.size();
  if (piecewise.headerAt >= buffered) {
    std::memcpy(writer.pending.data() + (piecewise.headerAt - buffered), header.data(),
                header.size());
  } else {
    if (!Flush(writer)) return false;
    // pwrite leaves the file position alone, so later flushes carry on at the end.
    if (pwrite(writer.fd, header.data(), header.size(), static_cast<off_t>(piecewise.headerAt)) !=
        static_cast<ssize_t>(header.size()))
      return FailErrno(writer, "cannot write the new " + writer.target);
  }
  AddCentral(writer, record, piecewise.headerAt);
  return true;
}

bool ZipWriterCommit(ZipWriter& writer) {
  uint64_t start = writer.offset;
  uint64_t size = writer.central.size();
  std::vector<char> end;
  // 65535 entries already count as too many, since that value is the marker in the 16-bit count.
  bool zip64 = writer.count >= kMax16 || start >= kMax32 || size >= kMax32;
  if (zip64) {
    // The zip64 end record follows the directory; the locator after it needs this position.
    uint64_t record = start + size;
    Put32(end, 0x06064b50);
    // Bytes that follow this field in the record: two of 2, two of 4 and four of 8.
    Put64(end, 44);
    Put16(end, kMadeByUnix);
    Put16(end, kNeededZip64);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, writer.count);
    Put64(end, writer.count);
    Put64(end, size);
    Put64(end, start);
    Put32(end, 0x07064b50);
    Put32(end, 0);
    Put64(end, record);
    Put32(end, 1);
  }
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, zip64 ? kMax16 : writer.count);
  Put16(end, zip64 ? kMax16 : writer.count);
  Put32(end, size >= kMax32 ? kMax32 : size);
  Put32(end, start >= kMax32 ? kMax32 : start);
  Put16(end, 0);
  bool ok = Append(writer, writer.central.data(), writer.central.size()) &&
            Append(writer, end.data(), end.size()) && Flush(writer);
  // Only a copy of file.fd, dropped before the atomic file finishes with the descriptor.
  writer.fd = -1;
  if (!ok) {
    ZipWriterDiscard(writer);
    return false;
  }
  if (int error = AtomicFileCommit(writer.file)) {
    errno = error;
    // A failed directory sync leaves the new archive in place, not assured
    // durable: reported as a failure all the same, so that nothing added is
    // deleted on the strength of it.
    return FailErrno(writer, "cannot put the new " + writer.target + " in place");
  }
  return true;
}

// Leaves writer.error alone, so that the reason can still be read afterwards.
void ZipWriterDiscard(ZipWriter& writer) {
  writer.fd = -1;
  AtomicFileDiscard(writer.file);
}

uint32_t DosTime(time_t t) {
  struct tm local;
  // The format starts at 1980, so earlier or unconvertible times become its first day, month 1 and
  // day 1 at midnight.
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return (1 << 21) | (1 << 16);
  // Seven bits hold the year, up to 1980 + 127 = 2107, which is tm_year 207.
  if (local.tm_year > 207) local.tm_year = 207;
  // Seconds are halved to fit five bits: 31 is stored as 15 and reads back as 30.
  return static_cast<uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 |
                               local.tm_mday << 16 | local.tm_hour << 11 | local.tm_min << 5 |
                               local.tm_sec / 2);
}
