/*
 * Loads a file into a string in one go, and writes one back through an AtomicFile that is
 * committed only after every byte was accepted.
 */
#include "vxrepo/wholefile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kit/atomicfile.h"

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  // An empty file sets failbit on content, not on in, so it still returns true with empty text.
  return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::string& text, unsigned mode,
                    std::string& cause) {
  std::error_code error;
  // The error is ignored: a bare file name has an empty parent path.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  AtomicFile file;
  FILE* stream = AtomicFileBegin(file, path, mode) == 0 ? AtomicFileStream(file) : nullptr;
  if (stream == nullptr || std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      AtomicFileCommit(file) != 0) {
    cause = "cannot write " + path;
    return false;
  }
  return true;
}
