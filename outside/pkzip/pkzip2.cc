// pkzip2: moves files into a zip archive.
//   pkzip2 -mPr ZIP DIR/PATTERN
// Every file below DIR (relative to ".", searched recursively) whose name
// matches PATTERN ("*.*" is every name) is stored in ZIP under its path
// relative to "."; an entry of the same name, compared without regard to
// case, is replaced and only one entry of that name is kept.  ZIP is created
// when absent.  libzip writes the new archive to a temporary beside ZIP and
// renames it, so ZIP is at every moment either the old or the new archive;
// only after that succeeded are the added files deleted, and with them the
// directories that this emptied.  With nothing to add ZIP is not touched.
// Exit 0 on success, 1 when something failed, 2 for a command line it does
// not accept.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/pkzip/zipnames.h"

// Deflate level of the entries that are added.  Level 5 is the last before
// zlib's costly lazy-match settings: about twice as fast as 6 on text and
// binaries, for archives a few percent larger.
static const zip_uint32_t kCompressionLevel = 5;

struct FileToAdd {
  std::string name;  // entry name, also the path relative to "."
  mode_t mode;
  time_t mtime;
};

static int Usage() {
  std::fputs("usage: pkzip2 -mPr ZIP DIR/PATTERN\n", stderr);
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
    } else if (MatchWildcard(pattern, name)) {
      files.push_back({path, st.st_mode & 07777, st.st_mtime});
    }
  }
  return ok;
}

// Checks that the file can be opened for reading now, so that one unreadable
// file is left out instead of failing the whole archive at zip_close.
static bool Readable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Entry indices of the archive by folded name.
static std::map<std::string, std::vector<zip_uint64_t>> IndexByFoldedName(zip_t* za) {
  std::map<std::string, std::vector<zip_uint64_t>> index;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (name != nullptr) index[FoldName(name)].push_back(static_cast<zip_uint64_t>(i));
  }
  return index;
}

// Stores file in the archive as a new entry after deleting the entries of
// the same folded name, so that one entry of that name is left.  (A new
// entry, not a replaced one, because libzip keeps the compression level only
// for an entry whose method changes.)  Returns false after reporting a
// failure; the archive is then as before.
static bool AddFile(zip_t* za, std::map<std::string, std::vector<zip_uint64_t>>& existing,
                    const FileToAdd& file) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(file.name.c_str(), 0, 0, &error);
  if (source == nullptr) {
    std::fprintf(stderr, "pkzip2: %s: %s\n", file.name.c_str(), zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);

  std::vector<zip_uint64_t>& same = existing[FoldName(file.name)];
  bool ok = true;
  for (zip_uint64_t old : same) ok = ok && zip_delete(za, old) == 0;
  zip_int64_t index = ok ? zip_file_add(za, file.name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
  if (index < 0) {
    std::fprintf(stderr, "pkzip2: %s: %s\n", file.name.c_str(), zip_strerror(za));
    for (zip_uint64_t old : same) zip_unchange(za, old);
    zip_source_free(source);
    return false;
  }
  same.assign(1, static_cast<zip_uint64_t>(index));
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  zip_set_file_compression(za, at, ZIP_CM_DEFLATE, kCompressionLevel);
  zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | (file.mode & 0777)) << 16);
  zip_file_set_mtime(za, at, file.mtime, 0);
  return true;
}

// Deletes the added files, then every directory up to and including base
// that this left empty.  Returns the number of files that could not go.
static int RemoveAdded(const std::vector<const FileToAdd*>& added, const std::string& base) {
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
    if (rmdir(dir.c_str()) == 0 && dir != base) dirs.insert(dir.substr(0, dir.find_last_of('/')));
  }
  return failures;
}

// DIR as the file system holds it: names are matched as OS/2 matches them,
// without regard to case, so "vxlib/*.*" finds a tree unpacked as VXLIB/.
// Each component that does not exist as given takes the first entry, in byte
// order, whose name differs from it only in case.
static std::string ResolveBase(const std::string& base) {
  std::string resolved;
  size_t start = 0;
  while (start <= base.size()) {
    size_t end = base.find('/', start);
    if (end == std::string::npos) end = base.size();
    std::string part = base.substr(start, end - start);
    std::string candidate = resolved.empty() ? part : resolved + "/" + part;
    struct stat st;
    if (!part.empty() && lstat(candidate.c_str(), &st) != 0) {
      std::string best;
      if (DIR* handle = opendir(resolved.empty() ? "." : resolved.c_str())) {
        while (dirent* entry = readdir(handle))
          if (strcasecmp(entry->d_name, part.c_str()) == 0 &&
              (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0))
            best = entry->d_name;
        closedir(handle);
      }
      if (!best.empty()) candidate = resolved.empty() ? best : resolved + "/" + best;
    }
    resolved = candidate;
    start = end + 1;
  }
  return resolved;
}

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "-mPr") != 0 || argv[2][0] == '\0') return Usage();
  const char* zipPath = argv[2];
  std::string base, pattern;
  if (!ParsePattern(argv[3], base, pattern)) return Usage();
  base = ResolveBase(base);

  struct stat archiveStat;
  bool archiveExists = stat(zipPath, &archiveStat) == 0;
  std::vector<FileToAdd> files;
  bool ok = true;
  struct stat baseStat;
  if (lstat(base.c_str(), &baseStat) == 0 && S_ISDIR(baseStat.st_mode))
    ok = Collect(base, pattern, archiveExists ? &archiveStat : nullptr, files);

  // One entry per folded name: of files whose names differ only in case the
  // first in byte order is stored, the others stay where they are.
  std::vector<const FileToAdd*> toAdd;
  std::map<std::string, const FileToAdd*> chosen;
  for (const FileToAdd& file : files) {
    auto [at, inserted] = chosen.emplace(FoldName(file.name), &file);
    if (!inserted) {
      std::fprintf(stderr, "pkzip2: %s: not added, the archive already gets %s\n",
                   file.name.c_str(), at->second->name.c_str());
      ok = false;
    } else if (!Readable(file.name)) {
      std::fprintf(stderr, "pkzip2: %s: cannot be read, not added: %s\n", file.name.c_str(),
                   std::strerror(errno));
      ok = false;
    } else {
      toAdd.push_back(&file);
    }
  }
  if (toAdd.empty()) {
    std::printf("pkzip2: nothing to add to %s\n", zipPath);
    return ok ? 0 : 1;
  }

  int error = 0;
  zip_t* za = zip_open(zipPath, ZIP_CREATE, &error);
  if (za == nullptr) {
    zip_error_t text;
    zip_error_init_with_code(&text, error);
    std::fprintf(stderr, "pkzip2: %s: %s\n", zipPath, zip_error_strerror(&text));
    zip_error_fini(&text);
    return 1;
  }
  std::map<std::string, std::vector<zip_uint64_t>> existing = IndexByFoldedName(za);
  std::vector<const FileToAdd*> added;
  for (const FileToAdd* file : toAdd) {
    if (AddFile(za, existing, *file)) {
      std::printf("  Adding: %s\n", file->name.c_str());
      added.push_back(file);
    } else {
      ok = false;
    }
  }
  if (added.empty()) {
    zip_discard(za);
    return 1;
  }
  if (zip_close(za) != 0) {
    std::fprintf(stderr, "pkzip2: %s was not changed: %s\n", zipPath, zip_strerror(za));
    zip_discard(za);
    return 1;
  }
  if (RemoveAdded(added, base) > 0) ok = false;
  return ok ? 0 : 1;
}
