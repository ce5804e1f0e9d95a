// pkzip2: moves files into a zip archive.
//   pkzip2 -mPr ZIP DIR/PATTERN...
// Every file below DIR (relative to ".", searched recursively; every
// directory whose name is DIR without regard to case) whose name matches
// PATTERN ("*.*" is every name) is stored in ZIP under its path relative to
// "."; an entry of the same name, compared without regard to case, is
// replaced and only one entry of that name is kept.  Several patterns make
// in one rewrite the archive that one run per pattern, in their order,
// makes: the entries that stay, then each pattern's files in byte order.
// ZIP is created when absent.  The new archive is written beside ZIP and
// put in place synced (the kit's atomic file), so ZIP is at every moment,
// after a power loss too, either the old or the new archive; only once the
// new one is durable are the added files deleted, and with them the
// directories that this emptied.  With nothing to add ZIP is not touched.
// Files are deflated on every core; the entries that stay are copied
// without recompressing.  Exit 0 on success, 1 when something failed, 2 for
// a command line it does not accept.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "outside/pkzip/casenames.h"
#include "outside/pkzip/cores.h"
#include "outside/pkzip/deflatepool.h"
#include "outside/pkzip/largebuffers.h"
#include "outside/pkzip/zipentries.h"
#include "outside/pkzip/zipnames.h"
#include "outside/pkzip/zipwriter.h"
#include "platform/kit/terminaloption.h"
#include "platform/kit/wildcard.h"

// libdeflate's level 7: the refreshed zips stay smaller than Info-ZIP's at
// its default level (zlib's 6), on text of many short words and on a mix
// of text and random data, where level 6 comes out larger; level 8 saves
// another 1 % on text for over half as much time again.
static const int kLevel = 7;
// Files up to this size are read and deflated whole on the pool's threads;
// larger ones in pieces of kPiece bytes, also on the pool, so that memory
// stays bounded whatever the files' sizes.
static const uint64_t kWholeFileLimit = 2 << 20;
static const uint64_t kPiece = 1 << 20;
// At most this many bytes of files are submitted ahead of the one being
// written.  A job holds at most twice its size while it is deflated (what
// was read and the room for its output) and its output alone until it is
// written, so the files' data never takes more than twice this; with every
// core's compressor beside it pkzip2 stays under 32 MB on 15 cores.
static const uint64_t kWindowBytes = 6 << 20;
// zlib's level for the pieces of large files: the same as Info-ZIP's
// default.
static const int kPieceLevel = 6;

struct FileToAdd {
  std::string name;  // entry name, also the path relative to "."
  mode_t mode;
  time_t mtime;
  uint64_t size;
};

static int Usage() {
  std::fputs("usage: pkzip2 -mPr ZIP DIR/PATTERN...\n", stderr);
  return 2;
}

// Splits "dir/pattern" (either separator) into a safe relative directory and
// the name pattern.  False for anything else, an absolute or climbing
// directory among them.
static bool ParsePattern(const std::string& argument, std::string& dir, std::string& pattern) {
  size_t separator = argument.find_last_of("/\\");
  if (separator == std::string::npos || separator == 0) return false;
  pattern = argument.substr(separator + 1);
  std::string head = argument.substr(0, separator);
  if (pattern.empty() || head.find_first_not_of("/\\") != 0) return false;
  return SafeEntryPath(head, dir) && !dir.empty();
}

// Collects, in byte order, the regular files below dir whose names match
// pattern.  Skips (and names) anything that is not a regular file or a
// directory, and the archive itself.  Returns false when a directory could
// not be read.
static bool Collect(const std::string& dir, const std::string& pattern, const struct stat* archive,
                    std::vector<FileToAdd>& files) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    std::fprintf(stderr, "pkzip2: cannot read %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "pkzip2: %s: %s\n", path.c_str(), std::strerror(errno));
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      ok = Collect(path, pattern, archive, files) && ok;
    } else if (!S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "pkzip2: %s: not a regular file, not added\n", path.c_str());
    } else if (archive != nullptr && st.st_dev == archive->st_dev && st.st_ino == archive->st_ino) {
      // The archive cannot hold itself, and must not be deleted as added.
    } else if (WildcardMatch(pattern, name)) {
      files.push_back({path, st.st_mode & 07777, st.st_mtime, static_cast<uint64_t>(st.st_size)});
    }
  }
  return ok;
}

// Deletes the added files, then every directory up to and including the
// base it lies in that this left empty.  Returns the number of files that
// could not go.
static int RemoveAdded(const std::vector<const FileToAdd*>& added,
                       const std::vector<std::string>& bases) {
  int failures = 0;
  std::set<std::string> dirs;
  for (const FileToAdd* file : added) {
    if (unlink(file->name.c_str()) != 0) {
      std::fprintf(stderr, "pkzip2: cannot delete %s: %s\n", file->name.c_str(),
                   std::strerror(errno));
      ++failures;
      continue;
    }
    dirs.insert(file->name.substr(0, file->name.find_last_of('/')));
  }
  // Deepest first: a longer path sorts after its parent, so walk backwards.
  while (!dirs.empty()) {
    auto last = std::prev(dirs.end());
    std::string dir = *last;
    dirs.erase(last);
    bool isBase = std::find(bases.begin(), bases.end(), dir) != bases.end();
    if (rmdir(dir.c_str()) == 0 && !isBase) dirs.insert(dir.substr(0, dir.find_last_of('/')));
  }
  return failures;
}

// Checks that the file can be opened for reading now, so that one unreadable
// file is left out, and the entry it would replace kept, instead of failing
// the whole archive.
static bool Readable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

static ZipEntry HeaderFor(const FileToAdd& file) {
  ZipEntry entry;
  entry.name = file.name;
  entry.dosTime = DosTime(file.mtime);
  entry.externalAttributes = static_cast<uint32_t>(S_IFREG | (file.mode & 0777)) << 16;
  entry.size = file.size;
  return entry;
}

// One job of the pool: a whole file, or one piece of a large one.
struct Piece {
  size_t file;  // index in toAdd
  uint64_t offset;
  uint64_t length;
  bool whole;
  bool first;
  bool last;
};

static std::vector<Piece> PiecesOf(const std::vector<const FileToAdd*>& toAdd) {
  std::vector<Piece> pieces;
  for (size_t i = 0; i < toAdd.size(); ++i) {
    uint64_t size = toAdd[i]->size;
    if (size <= kWholeFileLimit) {
      pieces.push_back({i, 0, size, true, true, true});
      continue;
    }
    for (uint64_t at = 0; at < size; at += kPiece) {
      uint64_t length = size - at < kPiece ? size - at : kPiece;
      pieces.push_back({i, at, length, false, at == 0, at + length == size});
    }
  }
  return pieces;
}

// Writes the archive: the old entries that stay, copied raw, then the files
// in order, deflated on the pool ahead of the writer.  Sets added to the
// files that are in it.  False when the archive could not be made; ZIP is
// then as it was.
static bool WriteArchive(const char* zipPath, const std::vector<ZipEntry>& kept, int oldFd,
                         const std::vector<const FileToAdd*>& toAdd,
                         std::vector<const FileToAdd*>& added, bool& ok) {
  ZipWriter writer;
  if (!ZipWriterOpen(writer, zipPath)) {
    std::fprintf(stderr, "pkzip2: %s was not changed: %s\n", zipPath, writer.error.c_str());
    return false;
  }
  std::vector<Piece> pieces = PiecesOf(toAdd);
  DeflatePool pool;
  DeflatePoolStart(pool, WorkerCount(pieces.size()), kLevel, kPieceLevel);
  std::deque<DeflateJob> jobs(pieces.size());
  size_t nextSubmit = 0;
  uint64_t inFlight = 0;
  DeflateJob* firstPiece = nullptr;
  auto topUp = [&] {
    while (nextSubmit < pieces.size()) {
      const Piece& piece = pieces[nextSubmit];
      if (inFlight > 0 && inFlight + piece.length > kWindowBytes) break;
      DeflateJob& job = jobs[nextSubmit];
      if (piece.first) firstPiece = &job;
      job.first = firstPiece;
      job.path = toAdd[piece.file]->name;
      job.size = toAdd[piece.file]->size;
      job.piece = !piece.whole;
      job.offset = piece.offset;
      job.length = piece.length;
      job.last = piece.last;
      inFlight += piece.length;
      DeflatePoolSubmit(pool, &job);
      ++nextSubmit;
    }
  };
  topUp();

  bool fatal = false;
  for (const ZipEntry& entry : kept) {
    if (!ZipWriterCopyRaw(writer, entry, oldFd)) {
      fatal = true;
      break;
    }
  }
  ZipPiecewise piecewise;
  uint32_t crc = 0;
  bool skipping = false;  // the rest of a large file whose first piece failed
  for (size_t i = 0; i < pieces.size() && !fatal; ++i) {
    const Piece& piece = pieces[i];
    const FileToAdd& file = *toAdd[piece.file];
    DeflateJob& job = jobs[i];
    DeflatePoolWait(pool, &job);
    if (piece.first) skipping = false;
    bool stored = false;
    if (!job.ok && (piece.first || skipping)) {
      // Nothing of it is in the archive yet: it is left out.
      if (piece.first)
        std::fprintf(stderr, "pkzip2: %s: cannot be read, not added: %s\n", file.name.c_str(),
                     job.error.c_str());
      skipping = !piece.last;
      if (piece.first) ok = false;
    } else if (!job.ok) {
      // Half of it is in the archive already, which cannot be taken back.
      writer.error = file.name + ": " + job.error;
      fatal = true;
    } else if (skipping) {
      // A later piece of a file that was left out.
    } else if (piece.whole) {
      ZipEntry entry = HeaderFor(file);
      entry.method = job.method;
      entry.crc = job.crc;
      fatal = !ZipWriterAddCompressed(writer, entry, job.data.data(), job.data.size());
      stored = !fatal;
    } else {
      if (piece.first) {
        ZipEntry entry = HeaderFor(file);
        entry.method = job.store ? 0 : Z_DEFLATED;
        fatal = !ZipWriterBegin(writer, piecewise, entry);
        crc = job.crc;
      } else {
        crc = static_cast<uint32_t>(crc32_combine(crc, job.crc, static_cast<z_off_t>(job.length)));
      }
      fatal = fatal || !ZipWriterAppend(writer, piecewise, job.data.data(), job.data.size());
      if (!fatal && piece.last) {
        fatal = !ZipWriterEnd(writer, piecewise, crc);
        stored = !fatal;
      }
    }
    inFlight -= piece.length;
    std::string().swap(job.data);
    topUp();
    if (stored) {
      std::printf("  Adding: %s\n", file.name.c_str());
      added.push_back(&file);
    }
  }
  DeflatePoolStop(pool);
  if (fatal || added.empty()) {
    if (!writer.error.empty())
      std::fprintf(stderr, "pkzip2: %s was not changed: %s\n", zipPath, writer.error.c_str());
    ZipWriterDiscard(writer);
    added.clear();
    return false;
  }
  if (!ZipWriterCommit(writer)) {
    std::fprintf(stderr, "pkzip2: %s was not changed: %s\n", zipPath, writer.error.c_str());
    added.clear();
    return false;
  }
  return true;
}

static const char kUsage[] =
    "Usage: pkzip2 -mPr ZIP DIR/PATTERN...\n"
    "       pkzip2 --help | -h | --version\n\n"
    "Adds the files below DIR that match PATTERN (OS/2 rules: *.* is every name)\n"
    "to ZIP with their paths relative to DIR, replacing entries of the same name\n"
    "in any case, then deletes the files it added.  Several patterns are added\n"
    "in their order, in one rewrite.  The zip is written beside and renamed into\n"
    "place.  Exit status 0 on success, else 1 with a message.\n";

int main(int argc, char** argv) {
  if (AnswerTerminalOption(argc, argv, "pkzip2", kUsage)) return 0;
  MapLargeBuffers();
  if (argc < 4 || std::strcmp(argv[1], "-mPr") != 0 || argv[2][0] == '\0') return Usage();
  const char* zipPath = argv[2];
  std::vector<std::pair<std::string, std::string>> trees;  // DIR, PATTERN
  for (int i = 3; i < argc; ++i) {
    std::string base, pattern;
    if (!ParsePattern(argv[i], base, pattern)) return Usage();
    trees.emplace_back(base, pattern);
  }

  struct stat archiveStat;
  bool archiveExists = stat(zipPath, &archiveStat) == 0;
  std::vector<FileToAdd> files;
  bool ok = true;
  // DIR is matched as OS/2 matches names: "vxlib/*.*" takes VXLIB/ and
  // vxlib/ alike, all of them when both exist.  Each pattern's files come
  // after the earlier patterns', in byte order among themselves, as one run
  // per pattern would add them.
  std::vector<std::string> bases;
  for (const auto& [base, pattern] : trees) {
    size_t first = files.size();
    for (const std::string& spelling : AllSpellings(base)) {
      struct stat baseStat;
      if (lstat(spelling.c_str(), &baseStat) == 0 && S_ISDIR(baseStat.st_mode)) {
        if (std::find(bases.begin(), bases.end(), spelling) == bases.end())
          bases.push_back(spelling);
        ok = Collect(spelling, pattern, archiveExists ? &archiveStat : nullptr, files) && ok;
      }
    }
    std::sort(files.begin() + static_cast<std::ptrdiff_t>(first), files.end(),
              [](const FileToAdd& a, const FileToAdd& b) { return a.name < b.name; });
  }

  // One entry per folded name: of files whose names differ only in case the
  // first taken is stored, the others stay where they are.  A file that an
  // earlier pattern took already is not taken again.
  std::vector<const FileToAdd*> toAdd;
  std::map<std::string, const FileToAdd*> chosen;
  for (const FileToAdd& file : files) {
    auto [at, inserted] = chosen.emplace(FoldName(file.name), &file);
    if (!inserted && at->second->name == file.name) {
      continue;
    } else if (!inserted) {
      std::fprintf(stderr, "pkzip2: %s: not added, the archive already gets %s\n",
                   file.name.c_str(), at->second->name.c_str());
      ok = false;
    } else if (!Readable(file.name)) {
      std::fprintf(stderr, "pkzip2: %s: cannot be read, not added: %s\n", file.name.c_str(),
                   std::strerror(errno));
      chosen.erase(at);
      ok = false;
    } else {
      toAdd.push_back(&file);
    }
  }
  if (toAdd.empty()) {
    std::printf("pkzip2: nothing to add to %s\n", zipPath);
    return ok ? 0 : 1;
  }

  std::vector<ZipEntry> kept;
  int oldFd = -1;
  if (archiveExists) {
    std::vector<ZipEntry> old;
    std::string error;
    oldFd = OpenArchive(zipPath, error);
    if (oldFd < 0 || !ReadZipEntries(oldFd, old, error)) {
      std::fprintf(stderr, "pkzip2: %s %s; it was not changed\n", zipPath, error.c_str());
      if (oldFd >= 0) close(oldFd);
      return 1;
    }
    for (ZipEntry& entry : old)
      if (!chosen.count(FoldName(entry.name))) kept.push_back(std::move(entry));
  }
  std::vector<const FileToAdd*> added;
  bool written = WriteArchive(zipPath, kept, oldFd, toAdd, added, ok);
  if (oldFd >= 0) close(oldFd);
  if (!written) return 1;
  if (RemoveAdded(added, bases) > 0) ok = false;
  return ok ? 0 : 1;
}
