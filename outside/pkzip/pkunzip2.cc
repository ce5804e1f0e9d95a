// pkunzip2: unpacks a zip archive, replacing existing files without asking.
//   pkunzip2 -o ZIP DIR   every file entry, by its last name component, into DIR
//   pkunzip2 -o -d ZIP    every entry with its stored directories, into "."
// Entry names that would lead outside the target are refused.  Each file is
// written to a temporary in its own directory and renamed over the old one
// only when all its data arrived with a good checksum, so an existing file
// is either kept or replaced whole.  Exit 0 when every entry was written,
// 1 when something failed, 2 for a command line it does not accept.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "outside/pkzip/zipnames.h"

static const size_t kChunk = 256 * 1024;

static int Usage() {
  std::fputs(
      "usage: pkunzip2 -o ZIP DIR\n"
      "       pkunzip2 -o -d ZIP\n",
      stderr);
  return 2;
}

// Creates every directory of the relative path dir below base, as needed.
// made holds the directories known to exist, so that the many entries of one
// directory cost no further calls.
static bool MakeDirectories(const std::string& base, const std::string& dir,
                            std::set<std::string>& made) {
  if (made.count(dir)) return true;
  std::string path = base;
  size_t start = 0;
  while (start < dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    path += "/" + dir.substr(start, slash - start);
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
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

// 0755 when the entry was stored with an execute bit by a Unix tool, else
// 0644: an extracted file is never read-only.
static mode_t ModeOf(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0)
    return 0755;
  return 0644;
}

// Streams entry index into target (a path whose directory exists) through a
// temporary beside it.  Reports its own failure; returns false then.
static bool ExtractEntry(zip_t* za, zip_uint64_t index, const char* name, const std::string& target,
                         char* buffer) {
  zip_file_t* entry = zip_fopen_index(za, index, 0);
  if (entry == nullptr) {
    std::fprintf(stderr, "pkunzip2: %s: %s\n", name, zip_strerror(za));
    return false;
  }
  size_t slash = target.find_last_of('/');
  std::string temp = target.substr(0, slash + 1) + ".pkunzip2-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "pkunzip2: %s: cannot create a file in %s: %s\n", name,
                 target.substr(0, slash).c_str(), std::strerror(errno));
    zip_fclose(entry);
    return false;
  }
  bool ok = true;
  std::string problem;
  for (;;) {
    zip_int64_t n = zip_fread(entry, buffer, kChunk);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      problem = zip_file_strerror(entry);
      break;
    }
    if (!WriteAll(fd, buffer, static_cast<size_t>(n))) {
      ok = false;
      problem = std::strerror(errno);
      break;
    }
  }
  zip_fclose(entry);
  if (ok) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
      struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
      futimens(fd, times);
    }
    if (fchmod(fd, ModeOf(za, index)) != 0) {
      ok = false;
      problem = std::strerror(errno);
    }
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    problem = std::strerror(errno);
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    problem = std::string("cannot replace ") + target + ": " + std::strerror(errno);
  }
  if (!ok) {
    unlink(temp.c_str());
    std::fprintf(stderr, "pkunzip2: %s: %s\n", name, problem.c_str());
  }
  return ok;
}

// Unpacks every entry of the open archive below target; flat drops the stored
// directories.  Returns the number of entries that failed.
static int ExtractAll(zip_t* za, const std::string& target, bool flat) {
  static char buffer[kChunk];
  int failures = 0;
  std::set<std::string> made;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(za, index, 0);
    if (name == nullptr) {
      std::fprintf(stderr, "pkunzip2: entry %lld: %s\n", static_cast<long long>(i),
                   zip_strerror(za));
      ++failures;
      continue;
    }
    std::string path;
    if (!SafeEntryPath(name, path)) {
      std::fprintf(stderr, "pkunzip2: %s: refused, the name leads outside %s\n", name,
                   target.c_str());
      ++failures;
      continue;
    }
    size_t length = std::strlen(name);
    bool isDirectory = length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
    if (isDirectory) {
      if (flat || path.empty()) continue;
      if (!MakeDirectories(target, path, made)) {
        std::fprintf(stderr, "pkunzip2: %s: cannot create the directory: %s\n", name,
                     std::strerror(errno));
        ++failures;
      }
      continue;
    }
    if (path.empty()) {
      std::fprintf(stderr, "pkunzip2: %s: refused, the entry has no file name\n", name);
      ++failures;
      continue;
    }
    if (flat) path = LastComponent(path);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeDirectories(target, path.substr(0, slash), made)) {
      std::fprintf(stderr, "pkunzip2: %s: cannot create its directory: %s\n", name,
                   std::strerror(errno));
      ++failures;
      continue;
    }
    std::printf("  Extracting: %s\n", path.c_str());
    if (!ExtractEntry(za, index, name, target + "/" + path, buffer)) ++failures;
  }
  return failures;
}

int main(int argc, char** argv) {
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
  int error = 0;
  zip_t* za = zip_open(zipPath, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (za == nullptr) {
    zip_error_t text;
    zip_error_init_with_code(&text, error);
    std::fprintf(stderr, "pkunzip2: %s: %s\n", zipPath, zip_error_strerror(&text));
    zip_error_fini(&text);
    return 1;
  }
  int failures = ExtractAll(za, target, flat);
  zip_discard(za);
  if (failures > 0) {
    std::fprintf(stderr, "pkunzip2: %d entries of %s were not written\n", failures, zipPath);
    return 1;
  }
  return 0;
}
