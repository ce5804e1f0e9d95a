#include "outside/vxsetup/backupstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"

const char kBackupStore[] = ".vxbackup";

namespace {

const char kManifest[] = "MANIFEST";
const char kHeader[] = "VXSETUP BACKUP 1";
const char kRemoving[] = ".removing-";

std::string ErrorText(int error) { return std::strerror(error); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Manifest::~Manifest() {
  if (fd >= 0) close(fd);
}

bool Manifest::Append(const std::string& line, int& error) {
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(fd) != 0) {
    error = errno ? errno : EIO;
    return false;
  }
  DurableStep();
  return true;
}

std::string EncodePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : path) {
    if (c == '%' || c < 0x20 || c == 0x7F) {
      text.push_back('%');
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

bool DecodePath(const std::string& text, std::string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return !path.empty();
}

std::vector<long> ListBackups(const std::string& store) {
  std::vector<long> numbers;
  if (DIR* dir = opendir(store.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name.size() > 9 || name[0] == '0' ||
          name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      numbers.push_back(std::atol(name.c_str()));
    }
    closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void RemoveLeftovers(const std::string& store) {
  std::vector<std::string> leftovers;
  if (DIR* dir = opendir(store.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.compare(0, sizeof kRemoving - 1, kRemoving) == 0) leftovers.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : leftovers) {
    std::error_code ignored;
    std::filesystem::remove_all(Join(store, name), ignored);
  }
  if (!leftovers.empty()) rmdir(store.c_str());  // only when nothing else is left
}

bool RemoveBackup(const std::string& product, const std::string& store, long number,
                  SetupOutcome& outcome) {
  std::string backup = Join(store, std::to_string(number));
  std::string removing = Join(store, kRemoving + std::to_string(number));
  if (rename(backup.c_str(), removing.c_str()) != 0) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot remove the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  SyncDirectory(store);
  DurableStep();
  std::error_code ignored;
  std::filesystem::remove_all(removing, ignored);
  if (rmdir(store.c_str()) == 0) SyncDirectory(product);
  return true;
}

bool ReadManifest(const std::string& backup, std::vector<BackupStep>& steps,
                  SetupOutcome& outcome) {
  int fd = open(Join(backup, kManifest).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) {
    Fail(outcome, VXSETUP_IO_FAILURE, "cannot read the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  if (n < 0) {
    Fail(outcome, VXSETUP_IO_FAILURE, "cannot read the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string path;
    if (line.size() > 2 && line[1] == ' ' && (line[0] == 'D' || line[0] == 'A' || line[0] == 'R') &&
        DecodePath(line.substr(2), path))
      steps.emplace_back(line[0], path);
  }
  return true;
}

bool StartBackup(const std::string& product, const std::string& store, long& number,
                 Manifest& manifest, SetupOutcome& outcome) {
  struct stat st;
  if (mkdir(store.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot create the backup store " + store + ": " + ErrorText(errno));
    return false;
  }
  if (lstat(store.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(outcome, VXSETUP_IO_FAILURE, "the backup store " + store + " is not a directory");
    return false;
  }
  SyncDirectory(product);
  RemoveLeftovers(store);
  std::vector<long> numbers = ListBackups(store);
  number = numbers.empty() ? 1 : numbers.back() + 1;
  std::string backup = Join(store, std::to_string(number));
  int error = 0;
  if (mkdir(backup.c_str(), 0700) != 0 || mkdir(Join(backup, "files").c_str(), 0700) != 0) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot create the backup " + backup + ": " + ErrorText(errno));
    return false;
  }
  SyncDirectory(store);
  manifest.fd = open(Join(backup, kManifest).c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (manifest.fd < 0 || !manifest.Append(kHeader, error)) {
    Fail(outcome, VXSETUP_IO_FAILURE,
         "cannot write the backup " + backup + ": " + ErrorText(manifest.fd < 0 ? errno : error));
    return false;
  }
  SyncDirectory(backup);
  return true;
}
