// The backups of a product that a restore can take, by the setup program's
// one naming rule: <product>/.vxbackup/<n>/, n a decimal number of at most
// nine digits without a leading zero, the highest being the most recent.
// Anything else in the store (a removal cut off, a stray file) is no backup.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The store's name below the product directory.
#define PRODUCT_BACKUP_STORE ".vxbackup"

// The number that name in the store stands for; false for any other name.
bool ProductBackupNumber(const std::string& name, long* number);

struct ProductBackup {
  long number = 0;
  std::string path;      // <product>/.vxbackup/<n>
  std::time_t made = 0;  // the backup directory's modification time
};

// The product's backups, lowest number first, read without changing
// anything and without following a link in the store's place.  0 (an
// absent store holds none), or the errno why the store cannot be read
// (ENOTDIR for a link or another kind of file there).
int ListProductBackups(const std::string& productDirectory, std::vector<ProductBackup>& backups);
