#include "internet/verify.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internet/fetch.h"
#include "internet/fileops.h"
#include "platform/dos/file.h"
#include "platform/dos/find.h"
#include "platform/dos/thread.h"
#include "platform/kit/crypto.h"
#include "platform/kit/settings.h"
#include "platform/kit/stdiofile.h"

static const size_t kHashLength = 64;

static std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool UnsignedUpdatesAllowed() {
  std::string value = Lower(KitSetting("AllowUnsignedUpdates", "no"));
  return value == "yes" || value == "true" || value == "on" || value == "1";
}

// One entry of the fetched directory that is not a directory.
struct DirectoryFile {
  std::string name;
};

// Every entry of directory but its subdirectories, hidden ones included;
// *subdirectories tells whether it holds any.
static std::vector<DirectoryFile> FilesOf(const char* directory, bool* subdirectories) {
  std::vector<DirectoryFile> files;
  *subdirectories = false;
  HDIR search = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  std::string pattern = std::string(directory) + "*.*";
  APIRET rc =
      DosFindFirst(pattern.c_str(), &search,
                   FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED,
                   &found, sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR && count == 1) {
    if ((found.attrFile & FILE_DIRECTORY) == 0)
      files.push_back({found.achName});
    else if (std::strcmp(found.achName, ".") != 0 && std::strcmp(found.achName, "..") != 0)
      *subdirectories = true;
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  if (search != HDIR_CREATE) DosFindClose(search);
  return files;
}

// Reads the manifest into listed (lower-case name -> lower-case hash): lines
// of the hash, a blank, a blank or "*", and a plain file name, each ended
// by LF or CR LF; empty lines are passed over.  False for any other line,
// for a name listed twice and for a listed verification file.
static bool ReadManifest(const std::string& path, std::map<std::string, std::string>& listed) {
  FILE* file = OpenStdioFile(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool valid = true;
  std::string line;
  int c;
  do {
    c = std::fgetc(file);
    if (c != EOF && c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string hash = Lower(line.substr(0, kHashLength));
    bool hex = hash.size() == kHashLength &&
               hash.find_first_not_of("0123456789abcdef") == std::string::npos;
    std::string name = line.size() > kHashLength + 2 ? line.substr(kHashLength + 2) : "";
    std::string key = Lower(name);
    if (!hex || line[kHashLength] != ' ' ||
        (line[kHashLength + 1] != ' ' && line[kHashLength + 1] != '*') ||
        !IsPlainListedName(name.c_str()) || name.find(' ') != std::string::npos ||
        key == Lower(UPDATE_MANIFEST) || key == Lower(UPDATE_SIGNATURE) || listed.count(key) != 0) {
      valid = false;
      break;
    }
    listed[key] = hash;
    line.clear();
  } while (c != EOF);
  if (std::ferror(file)) valid = false;
  std::fclose(file);
  return valid;
}

// The checks proper; files are the directory's entries after the fetch.
// *which is the file a failure is about.
static int Verify(const std::string& directory, const std::vector<DirectoryFile>& files,
                  const std::string& manifest, const std::string& signature, const std::string& key,
                  bool allowUnsigned, const FetchedHashes* hashes, std::string* which) {
  if (signature.empty()) return allowUnsigned ? VERIFY_OK : VERIFY_UNSIGNED;
  if (manifest.empty()) return VERIFY_BAD_MANIFEST;
  if (key.find_first_not_of(" \t") == std::string::npos) return VERIFY_NO_KEY;
  switch (VerifyMinisign(key.c_str(), (directory + manifest).c_str(),
                         (directory + signature).c_str())) {
    case CRYPTO_OK:
      break;
    case CRYPTO_BAD_KEY:
      return VERIFY_BAD_KEY;
    case CRYPTO_OTHER_KEY:
      return VERIFY_OTHER_KEY;
    default:
      return VERIFY_BAD_SIGNATURE;
  }

  std::map<std::string, std::string> listed;
  if (!ReadManifest(directory + manifest, listed)) return VERIFY_BAD_MANIFEST;
  std::map<std::string, std::string> present;  // lower-case name -> name
  for (const DirectoryFile& file : files) {
    std::string name = Lower(file.name);
    if (name == Lower(manifest) || name == Lower(signature)) continue;
    *which = file.name;
    if (listed.count(name) == 0) return VERIFY_UNLISTED;
    // Two files that one listed name stands for cannot both be checked.
    if (!present.emplace(name, file.name).second) return VERIFY_UNLISTED;
  }
  for (const auto& [name, hash] : listed) {
    if (DosThreadStopped()) return VERIFY_STOPPED;
    auto found = present.find(name);
    *which = found == present.end() ? name : found->second;
    if (found == present.end()) return VERIFY_MISSING;
    std::string path = directory + found->second;
    bool textRule = IsTextFile(path.c_str());
    // The hash the fetch computed stands for the file only under the same
    // rule; any other file is read.
    const FetchedHash* fetched = nullptr;
    if (hashes != nullptr) {
      auto known = hashes->find(name);
      if (known != hashes->end() && known->second.textRule == textRule) fetched = &known->second;
    }
    if (fetched != nullptr) {
      if (hash != fetched->sha256) return VERIFY_MISMATCH;
      continue;
    }
    char actual[SHA256_HEX_SIZE];
    if (FileSha256(path.c_str(), textRule, actual) != CRYPTO_OK || hash != actual)
      return VERIFY_MISMATCH;
  }
  which->clear();
  return VERIFY_OK;
}

// The update directory's files and its verification files among them.
struct UpdateFiles {
  std::vector<DirectoryFile> files;
  bool subdirectories = false;
  std::string manifest, signature;
};

static UpdateFiles FilesOfUpdate(const char* directory) {
  UpdateFiles update;
  update.files = FilesOf(directory, &update.subdirectories);
  for (const DirectoryFile& file : update.files) {
    if (Lower(file.name) == Lower(UPDATE_MANIFEST)) update.manifest = file.name;
    if (Lower(file.name) == Lower(UPDATE_SIGNATURE)) update.signature = file.name;
  }
  return update;
}

int CheckSignedUpdate(const char* directory, const char* publicKey) {
  UpdateFiles update = FilesOfUpdate(directory);
  if (update.subdirectories) return VERIFY_NOT_PLAIN;
  std::string which;
  return Verify(directory, update.files, update.manifest, update.signature, publicKey, false,
                nullptr, &which);
}

int VerifyFetchedUpdate(const char* directory, std::string* file, const FetchedHashes* hashes) {
  std::string which;
  std::string base = directory;
  UpdateFiles update = FilesOfUpdate(directory);
  const std::vector<DirectoryFile>& files = update.files;
  const std::string& manifest = update.manifest;
  const std::string& signature = update.signature;
  int result = update.subdirectories
                   ? VERIFY_NOT_PLAIN
                   : Verify(base, files, manifest, signature, KitSetting("UpdatePublicKey", ""),
                            UnsignedUpdatesAllowed(), hashes, &which);
  if (file != nullptr) *file = which;
  if (result == VERIFY_STOPPED || DosThreadStopped()) return VERIFY_STOPPED;
  if (result == VERIFY_OK) {
    // What is handed on is the update's own files, each one checked.
    if (!signature.empty()) {
      DosDelete((base + signature).c_str());
      if (!manifest.empty()) DosDelete((base + manifest).c_str());
    }
    return VERIFY_OK;
  }
  // Nothing that the fetch may have written stays.
  for (const DirectoryFile& file : files) DosDelete((base + file.name).c_str());
  return result;
}

// The kind of refusal of an update that failed the minisign check with
// result.
static const char* VerifyRefusalKind(int result) {
  switch (result) {
    case VERIFY_BAD_MANIFEST:
    case VERIFY_NOT_PLAIN:
      return REFUSAL_FORMAT;
    case VERIFY_UNLISTED:
    case VERIFY_MISSING:
    case VERIFY_MISMATCH:
      return REFUSAL_HASH;
    default:
      return REFUSAL_SIGNATURE;
  }
}

static std::string VerifyCause(int result, const std::string& file) {
  switch (result) {
    case VERIFY_UNSIGNED:
      return "it is not signed (SHA256SUMS.minisig is missing) and AllowUnsignedUpdates is not set";
    case VERIFY_NO_KEY:
      return "it is signed, but UpdatePublicKey is not set: set it to the repository's minisign "
             "public key";
    case VERIFY_BAD_KEY:
      return "UpdatePublicKey is not a minisign public key (the second line of a .pub file)";
    case VERIFY_OTHER_KEY:
      return "it is signed by another key than UpdatePublicKey";
    case VERIFY_BAD_SIGNATURE:
      return "its signature does not verify with UpdatePublicKey";
    case VERIFY_BAD_MANIFEST:
      return "its SHA256SUMS is missing or not in the format of sha256sum";
    case VERIFY_UNLISTED:
      return "a fetched file is not listed in its SHA256SUMS: " + file;
    case VERIFY_MISSING:
      return "a file listed in its SHA256SUMS did not arrive: " + file;
    case VERIFY_MISMATCH:
      return "a file does not have the SHA-256 that its SHA256SUMS lists: " + file;
    case VERIFY_NOT_PLAIN:
      return "it holds a directory; an update is plain files only";
    default:
      return "it could not be verified";
  }
}

UpdateRefusal VerifyRefusal(int result, const std::string& file) {
  UpdateRefusal refusal;
  if (result == VERIFY_OK || result == VERIFY_STOPPED) return refusal;
  refusal.kind = VerifyRefusalKind(result);
  refusal.detail = VerifyCause(result, file);
  return refusal;
}
