/*
 * Lists a product's backups by opening the store once and checking each entry through that open
 * directory: the name must be a backup number and the entry itself a directory.
 */
#include "platform/kit/productbackups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool ProductBackupNumber(const std::string& name, long* number) {
  // Nine digits fit a 32-bit long, and refusing a first 0 gives each number a single name: 7
  // counts, 07 and 0 do not.
  if (name.empty() || name.size() > 9 || name[0] == '0' ||
      name.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *number = std::atol(name.c_str());
  return true;
}

int ListProductBackups(const std::string& productDirectory, std::vector<ProductBackup>& backups) {
  backups.clear();
  std::string storePath = productDirectory + "/" PRODUCT_BACKUP_STORE;
  int store = open(storePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (store < 0) {
    if (errno == ENOENT) return 0;
    return errno == ELOOP ? ENOTDIR : errno;
  }
  DIR* listing = fdopendir(store);
  // On success the listing owns store and closedir closes it; on failure it must be closed here,
  // with errno saved first.
  if (listing == nullptr) {
    int error = errno;
    close(store);
    return error;
  }
  while (dirent* entry = readdir(listing)) {
    ProductBackup backup;
    struct stat st;
    if (!ProductBackupNumber(entry->d_name, &backup.number)) continue;
    // Only a directory is a backup; a link there is not followed.
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    backup.path = storePath + "/" + entry->d_name;
    backup.made = st.st_mtime;
    backups.push_back(backup);
  }
  closedir(listing);
  // readdir promises no order; sorted by number, 10 follows 9 and the most recent backup is last.
  std::sort(backups.begin(), backups.end(),
            [](const ProductBackup& a, const ProductBackup& b) { return a.number < b.number; });
  return 0;
}
