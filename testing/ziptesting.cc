/*
 * Builds test archives through libzip, reads archives and directory trees back into maps keyed by
 * name, and asks outside programs for a second opinion on an archive. The functions share no
 * state: each one that uses libzip opens its own handle and gives it up before returning. Names
 * pass through libzip raw, so no character set conversion alters them on the way in or out.
 */
#include "testing/ziptesting.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "testing/testsupport.h"

namespace ziptesting {

bool MakeZip(const std::string& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) return false;
  for (const Entry& entry : entries) {
    zip_int64_t index;
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(za, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 leaves the bytes owned by the entry; libzip reads them only in zip_close, so
      // entries must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(za, entry.content.data(), entry.content.size(), 0);
      index = source ? zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
      // A successful add hands the source to the archive; after a failed one it still belongs to
      // this function.
      if (index < 0 && source) zip_source_free(source);
    }
    if (index < 0) {
      zip_discard(za);
      return false;
    }
    if (entry.store) zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
    // Set after store, so an explicit method wins when both are given.
    if (entry.method != -1) zip_set_file_compression(za, index, entry.method, 0);
    // Unix modes sit in the upper 16 bits: 0644 becomes 0100644 with S_IFREG, and is stored as
    // 0x81A40000.
    if (entry.mode != 0)
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, (S_IFREG | entry.mode) << 16);
  }
  // The archive is written here, and a failed close leaves the handle open, hence the discard.
  if (zip_close(za) != 0) {
    zip_discard(za);
    return false;
  }
  return true;
}

bool ReadZip(const std::string& path, std::map<std::string, std::string>& entries,
             std::string* error) {
  entries.clear();
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) {
    if (error) *error = "open failed, libzip error " + std::to_string(code);
    return false;
  }
  bool ok = true;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count && ok; ++i) {
    const char* name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    zip_file_t* file = name ? zip_fopen_index(za, i, 0) : nullptr;
    if (file == nullptr) {
      if (error) *error = std::string("cannot open entry ") + (name ? name : "?");
      ok = false;
      break;
    }
    std::string data;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    // A checksum mismatch also shows up as a negative count, once the data has been read to its
    // end.
    if (n < 0) {
      if (error) *error = std::string("cannot read entry ") + name;
      ok = false;
    }
    zip_fclose(file);
    // A map would hide a repeated name, so a failed insertion counts as an error. On failure,
    // entries keeps what was read so far.
    if (!entries.emplace(name, data).second) {
      if (error) *error = std::string("two entries named ") + name;
      ok = false;
    }
  }
  zip_discard(za);
  return ok;
}

// An archive that does not open gives an empty map; for a repeated name the last entry's method
// stays.
std::map<std::string, int> CompressionMethods(const std::string& path) {
  std::map<std::string, int> methods;
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return methods;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) == 0)
      methods[st.name] = st.comp_method;
  }
  zip_discard(za);
  return methods;
}

std::string OtherReadersComplaints(const std::string& path) {
  std::string complaints;
  using testing_support::Run;
  testing_support::RunResult r = Run("/usr/bin/unzip", {"-tqq", path});
  if (r.status != 0) complaints += "unzip -t: " + r.out + r.err;
  r = Run("/usr/bin/zipinfo", {"-t", path});
  if (r.status != 0) complaints += "zipinfo: " + r.out + r.err;
  r = Run("/usr/bin/python3", {"-c",
                               "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "bad = z.testzip()\n"
                               "sys.exit('bad entry %s' % bad if bad else 0)\n",
                               path});
  // sys.exit with a text prints it on standard error and exits with 1, so only err is taken.
  if (r.status != 0) complaints += "python zipfile: " + r.err;
  return complaints;
}

int ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::map<std::string, std::string> ReadTree(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  // With the error code form nothing is thrown: a missing dir gives an empty map, and a failed
  // step ends the walk early.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_regular_file())
      files[std::filesystem::relative(it->path(), dir).string()] =
          testing_support::ReadFile(it->path().string());
  }
  return files;
}

}  // namespace ziptesting
