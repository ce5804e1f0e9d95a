// Writes a new zip archive beside its final name through the kit's atomic
// file and puts it in place, synced, when it is complete, so that the name
// holds at every moment, power loss included, either the old archive or the
// whole new one.  Entries go in as already compressed data
// (whole, or piece by piece for a file too large to hold in memory), or as
// raw copies out of another archive (no recompression).  The records are
// written here (minizip cannot count past 65535 entries): zip64 extra
// fields and end records wherever a size, an offset or the count needs them.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside/pkzip/zipentries.h"
#include "platform/kit/atomicfile.h"

struct ZipWriter {
  std::string target;
  AtomicFile file;            // the new archive until the commit
  int fd = -1;                // file.fd while the archive is written
  uint64_t offset = 0;        // bytes of the archive so far, buffered ones included
  std::vector<char> pending;  // written out when it grows large
  std::vector<char> central;  // the central directory, written at the end
  uint64_t count = 0;         // entries
  std::string error;          // the first failure, when a call returned false
};

// Creates the temporary beside target, with target's permissions when it
// exists (else 0666 less the umask).
bool ZipWriterOpen(ZipWriter& writer, const std::string& target);

// Adds an entry whose data is given compressed as entry.method says;
// entry.crc and entry.size describe the uncompressed data.
bool ZipWriterAddCompressed(ZipWriter& writer, const ZipEntry& entry, const void* data,
                            size_t length);

// Adds entry as it lies in the archive open at sourceFd, its compressed data
// copied unchanged.  Only stored and deflated entries.
bool ZipWriterCopyRaw(ZipWriter& writer, const ZipEntry& entry, int sourceFd);

// Adds an entry whose data, deflated or stored as entry.method says, comes
// in pieces: Begin writes its header, Append each piece in order, End the
// checksum and sizes.  entry.size is the uncompressed size the pieces must
// add up to.
struct ZipPiecewise {
  ZipEntry entry;
  uint64_t headerAt = 0;
  uint64_t packed = 0;
  bool zip64 = false;
};
bool ZipWriterBegin(ZipWriter& writer, ZipPiecewise& piecewise, const ZipEntry& entry);
bool ZipWriterAppend(ZipWriter& writer, ZipPiecewise& piecewise, const void* data, size_t length);
bool ZipWriterEnd(ZipWriter& writer, ZipPiecewise& piecewise, uint32_t crc);

// Writes the central directory and puts the archive in place; it is
// durable (file and directory synced) when this returns true.  On failure
// the temporary is removed and target is as it was.
bool ZipWriterCommit(ZipWriter& writer);

// Removes the temporary; target is as it was.
void ZipWriterDiscard(ZipWriter& writer);

// MS-DOS date and time (local time) of t, as zip headers carry them.
uint32_t DosTime(time_t t);
