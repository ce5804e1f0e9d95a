// pkunzip2: unpacks a zip archive, replacing existing files without asking.
//   pkunzip2 -o ZIP DIR   every file entry, by its last name component, into DIR
//   pkunzip2 -o -d ZIP    every entry with its stored directories, into "."
// Entry names that would lead outside the target are refused.  Names match
// existing files and directories without regard to case, as OS/2 matches
// them: an entry goes into the existing spelling instead of beside it.
// Entries are inflated on every core.  A file that does not exist yet is
// created new (exclusive) and removed again if its data does not arrive
// whole; one that exists is written to a new version beside it that
// replaces it only when all its data arrived with a good checksum, so it is
// either kept or replaced whole.  Exit 0 when every entry was written, 1
// when something failed, 2 for a command line it does not accept.
#include <errno.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/pkzip/casenames.h"
#include "outside/pkzip/cores.h"
#include "outside/pkzip/largebuffers.h"
#include "outside/pkzip/zipentries.h"
#include "outside/pkzip/zipnames.h"
#include "platform/kit/atomicfile.h"
#include "platform/kit/terminaloption.h"

// Entries up to this size are inflated whole with libdeflate; larger ones
// stream through zlib in chunks of kChunk, so memory stays bounded.
static const uint64_t kWholeEntryLimit = 4 << 20;
static const size_t kChunk = 1 << 20;

struct Task {
  const ZipEntry* entry;
  std::string path;  // where it goes
  bool exists;       // a file of that name was there when the run began
};

// Written by the extraction threads; failures are counted and reported
// under the lock so that lines do not mix.
struct Shared {
  int archiveFd = -1;
  mode_t umask = 022;
  std::mutex lock;
  int failures = 0;
};

static int Usage() {
  std::fputs(
      "usage: pkunzip2 -o ZIP DIR\n"
      "       pkunzip2 -o -d ZIP\n",
      stderr);
  return 2;
}

static void Report(Shared& shared, const std::string& name, const std::string& problem) {
  std::lock_guard<std::mutex> hold(shared.lock);
  std::fprintf(stderr, "pkunzip2: %s: %s\n", name.c_str(), problem.c_str());
  ++shared.failures;
}

static bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

static bool ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// 0755 when the entry was stored with an execute bit by a Unix tool, else
// 0644: an extracted file is never read-only.
static mode_t ModeFor(const ZipEntry& entry) { return (UnixMode(entry) & 0111) ? 0755 : 0644; }

static time_t TimeOf(uint32_t dos) {
  struct tm local = {};
  local.tm_year = static_cast<int>((dos >> 25) & 0x7f) + 80;
  local.tm_mon = static_cast<int>((dos >> 21) & 0x0f) - 1;
  local.tm_mday = static_cast<int>((dos >> 16) & 0x1f);
  local.tm_hour = static_cast<int>((dos >> 11) & 0x1f);
  local.tm_min = static_cast<int>((dos >> 5) & 0x3f);
  local.tm_sec = static_cast<int>((dos & 0x1f) * 2);
  local.tm_isdst = -1;
  return mktime(&local);
}

// The open output of one file: the file itself when it is new, else a new
// version beside it that replaces it whole.
struct Output {
  int fd = -1;
  bool replacing = false;
  AtomicFile version;
};

static bool OpenOutput(const Task& task, mode_t mode, Output& out, std::string& problem) {
  if (!task.exists) {
    out.fd = open(task.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out.fd >= 0 || errno != EEXIST) {
      if (out.fd < 0) problem = std::string("cannot create the file: ") + std::strerror(errno);
      return out.fd >= 0;
    }
    // Made by someone else since the run began: replace it as an old one.
  }
  if (int error = AtomicFileBegin(out.version, task.path, mode)) {
    problem = std::string("cannot write beside the file: ") + std::strerror(error);
    return false;
  }
  out.fd = out.version.fd;
  out.replacing = true;
  return true;
}

// Sets mode and time and closes; a new version replaces the file.  On
// failure (also when ok comes in false) nothing of the output is left.
static bool FinishOutput(const Task& task, Output& out, mode_t mode, bool ok, std::string& problem,
                         Shared& shared) {
  if (ok && (out.replacing || (mode & ~shared.umask) != mode) && fchmod(out.fd, mode) != 0) {
    ok = false;
    problem = std::strerror(errno);
  }
  if (ok) {
    struct timespec times[2] = {{TimeOf(task.entry->dosTime), 0}, {TimeOf(task.entry->dosTime), 0}};
    futimens(out.fd, times);
  }
  if (out.replacing) {
    if (!ok) {
      AtomicFileDiscard(out.version);
    } else if (int error = AtomicFileCommit(out.version)) {
      ok = false;
      problem = "cannot replace " + task.path + ": " + std::strerror(error);
    }
    return ok;
  }
  if (close(out.fd) != 0 && ok) {
    ok = false;
    problem = std::strerror(errno);
  }
  if (!ok) unlink(task.path.c_str());
  return ok;
}

// Inflates a small entry whole; its checksum is checked before anything is
// written.
static bool ExtractWhole(const Task& task, libdeflate_decompressor* inflater, Shared& shared,
                         std::vector<char>& packed, std::vector<char>& plain,
                         std::string& problem) {
  const ZipEntry& entry = *task.entry;
  packed.resize(static_cast<size_t>(entry.compressedSize));
  if (!ReadAt(shared.archiveFd, packed.data(), packed.size(), entry.dataOffset)) {
    problem = std::string("cannot read the archive: ") + std::strerror(errno);
    return false;
  }
  const char* data = packed.data();
  if (entry.method == 8) {
    plain.resize(static_cast<size_t>(entry.size));
    size_t length = 0;
    if (libdeflate_deflate_decompress(inflater, packed.data(), packed.size(), plain.data(),
                                      plain.size(), &length) != LIBDEFLATE_SUCCESS ||
        length != entry.size) {
      problem = "the compressed data is damaged";
      return false;
    }
    data = plain.data();
  } else if (entry.compressedSize != entry.size) {
    problem = "the stored data has the wrong size";
    return false;
  }
  if (libdeflate_crc32(0, data, static_cast<size_t>(entry.size)) != entry.crc) {
    problem = "checksum error";
    return false;
  }
  mode_t mode = ModeFor(entry);
  Output out;
  if (!OpenOutput(task, mode, out, problem)) return false;
  bool ok = WriteAll(out.fd, data, static_cast<size_t>(entry.size));
  if (!ok) problem = std::strerror(errno);
  return FinishOutput(task, out, mode, ok, problem, shared);
}

// Streams a large entry through zlib into its output, checking size and
// checksum at the end.
static bool ExtractStreamed(const Task& task, Shared& shared, std::string& problem) {
  const ZipEntry& entry = *task.entry;
  mode_t mode = ModeFor(entry);
  Output out;
  if (!OpenOutput(task, mode, out, problem)) return false;
  std::vector<char> in(kChunk), buffer(kChunk);
  z_stream stream = {};
  bool deflated = entry.method == 8;
  bool ok = !deflated || inflateInit2(&stream, -MAX_WBITS) == Z_OK;
  uint64_t read = 0, written = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool ended = !deflated;
  auto emit = [&](const char* data, size_t size) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size));
    written += size;
    if (size > 0 && !WriteAll(out.fd, data, size)) {
      problem = std::strerror(errno);
      ok = false;
    }
  };
  while (ok && read < entry.compressedSize && !(deflated && ended)) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(kChunk, entry.compressedSize - read));
    if (!ReadAt(shared.archiveFd, in.data(), part, entry.dataOffset + read)) {
      problem = std::string("cannot read the archive: ") + std::strerror(errno);
      ok = false;
      break;
    }
    read += part;
    if (!deflated) {
      emit(in.data(), part);
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(part);
    // zlib has given all it can for this input once it leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      int code = inflate(&stream, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
        problem = "the compressed data is damaged";
        ok = false;
        break;
      }
      emit(buffer.data(), buffer.size() - stream.avail_out);
      ended = code == Z_STREAM_END;
    } while (ok && !ended && stream.avail_out == 0);
  }
  if (ok && !ended) {
    problem = "the compressed data is cut short";
    ok = false;
  }
  if (deflated) inflateEnd(&stream);
  if (ok && (written != entry.size || crc != entry.crc)) {
    problem = written != entry.size ? "the data has the wrong size" : "checksum error";
    ok = false;
  }
  return FinishOutput(task, out, mode, ok, problem, shared);
}

static void ExtractTasks(const std::vector<Task>& tasks, std::atomic<size_t>& next,
                         Shared& shared) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  std::vector<char> packed, plain;
  for (size_t i = next++; i < tasks.size(); i = next++) {
    const Task& task = tasks[i];
    const ZipEntry& entry = *task.entry;
    std::string problem;
    bool ok;
    if (entry.flag & 1) {
      ok = false;
      problem = "encrypted, not extracted";
    } else if (entry.method != 0 && entry.method != 8) {
      ok = false;
      problem = "compression method " + std::to_string(entry.method) + " is not supported";
    } else if (inflater == nullptr) {
      ok = false;
      problem = "out of memory";
    } else if (entry.size <= kWholeEntryLimit && entry.compressedSize <= kWholeEntryLimit) {
      ok = ExtractWhole(task, inflater, shared, packed, plain, problem);
    } else {
      ok = ExtractStreamed(task, shared, problem);
    }
    if (!ok) Report(shared, entry.name, problem);
    if (packed.capacity() > kWholeEntryLimit / 4) std::vector<char>().swap(packed);
    if (plain.capacity() > kWholeEntryLimit / 4) std::vector<char>().swap(plain);
  }
  if (inflater != nullptr) libdeflate_free_decompressor(inflater);
}

// Creates every directory of the resolved relative path dir below base, as
// needed, and records the ones it made.
static bool MakeDirectories(CaseNames& names, const std::string& dir, std::set<std::string>& made) {
  if (made.count(dir)) return true;
  size_t start = 0;
  while (start < dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    std::string parent = dir.substr(0, start > 0 ? start - 1 : 0);
    std::string path = names.base + "/" + dir.substr(0, slash);
    if (mkdir(path.c_str(), 0755) == 0) {
      RememberName(names, parent, dir.substr(start, slash - start));
    } else if (errno != EEXIST) {
      return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    start = slash + 1;
  }
  made.insert(dir);
  return true;
}

// Decides for every entry where it goes, creating the directories on the
// way, in archive order.  A later entry for the same file (its name in
// another case, or the same last component in the flat form) replaces an
// earlier one, as it would when written one after the other; a second
// entry of exactly the same name marks a damaged or forged archive and is
// refused.
static std::vector<Task> Plan(const std::vector<ZipEntry>& entries, CaseNames& names, bool flat,
                              int& failures) {
  std::vector<Task> tasks;
  std::map<std::string, size_t> byPath;
  std::set<std::string> made, stored;
  for (const ZipEntry& entry : entries) {
    if (!IsDirectoryEntry(entry) && !stored.insert(entry.name).second) {
      std::fprintf(stderr, "pkunzip2: %s: refused, the archive holds this name twice\n",
                   entry.name.c_str());
      ++failures;
      continue;
    }
    std::string path;
    if (!SafeEntryPath(entry.name, path)) {
      std::fprintf(stderr, "pkunzip2: %s: refused, the name leads outside %s\n", entry.name.c_str(),
                   names.base.c_str());
      ++failures;
      continue;
    }
    if (IsDirectoryEntry(entry)) {
      if (flat || path.empty()) continue;
      path = ResolveCase(names, path);
      if (!MakeDirectories(names, path, made)) {
        std::fprintf(stderr, "pkunzip2: %s: cannot create the directory: %s\n", entry.name.c_str(),
                     std::strerror(errno));
        ++failures;
      }
      continue;
    }
    if (path.empty()) {
      std::fprintf(stderr, "pkunzip2: %s: refused, the entry has no file name\n",
                   entry.name.c_str());
      ++failures;
      continue;
    }
    if (flat) path = LastComponent(path);
    bool exists = false;
    path = ResolveCase(names, path, &exists);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    if (!dir.empty() && !MakeDirectories(names, dir, made)) {
      std::fprintf(stderr, "pkunzip2: %s: cannot create its directory: %s\n", entry.name.c_str(),
                   std::strerror(errno));
      ++failures;
      continue;
    }
    std::string full = names.base + "/" + path;
    std::printf("  Extracting: %s\n", path.c_str());
    auto [at, first] = byPath.emplace(path, tasks.size());
    if (!first) {
      tasks[at->second].entry = &entry;
      continue;
    }
    RememberName(names, dir, LastComponent(path));
    tasks.push_back({&entry, full, exists});
  }
  return tasks;
}

static const char kUsage[] =
    "Usage: pkunzip2 -o ZIP DIR      extract every entry flat into DIR\n"
    "       pkunzip2 -o -d ZIP       extract with directories into the current one\n"
    "       pkunzip2 --help | -h | --version\n\n"
    "Existing files are overwritten (-o); an entry whose name would leave the\n"
    "target directory is refused.  Exit status 0 on success, else 1 with a message.\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "pkunzip2", kUsage)) return 0;
  MapLargeBuffers();
  if (argc != 4 || std::strcmp(argv[1], "-o") != 0) return Usage();
  bool flat = std::strcmp(argv[2], "-d") != 0;
  const char* zipPath = flat ? argv[2] : argv[3];
  std::string target = flat ? argv[3] : ".";
  if (*zipPath == '\0' || target.empty()) return Usage();

  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "pkunzip2: %s is not a directory\n", target.c_str());
    return 1;
  }
  std::vector<ZipEntry> entries;
  std::string error;
  Shared shared;
  shared.archiveFd = OpenArchive(zipPath, error);
  if (shared.archiveFd < 0 || !ReadZipEntries(shared.archiveFd, entries, error)) {
    std::fprintf(stderr, "pkunzip2: %s %s\n", zipPath, error.c_str());
    if (shared.archiveFd >= 0) close(shared.archiveFd);
    return 1;
  }
  shared.umask = umask(0);
  umask(shared.umask);

  CaseNames names;
  names.base = target;
  int failures = 0;
  std::vector<Task> tasks = Plan(entries, names, flat, failures);
  std::fflush(stdout);
  std::atomic<size_t> next{0};
  unsigned count = WorkerCount(tasks.size());
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i)
    threads.emplace_back(ExtractTasks, std::cref(tasks), std::ref(next), std::ref(shared));
  ExtractTasks(tasks, next, shared);
  for (std::thread& thread : threads) thread.join();
  close(shared.archiveFd);
  failures += shared.failures;
  if (failures > 0) {
    std::fprintf(stderr, "pkunzip2: %d entries of %s were not written\n", failures, zipPath);
    return 1;
  }
  return 0;
}
