// The backup store: <product>/.vxbackup/<n>/ holds the backup of one apply,
// the highest number being the most recent.
//   MANIFEST   "VXSETUP BACKUP 1", then one line per step, in the order done:
//              "D <dir>" a directory the apply creates,
//              "A <file>" a file the apply adds,
//              "R <file>" a file the apply replaces, saved as files/<file>,
//              and "END" when the apply finished.  Paths are relative to the
//              product, with '%' and control characters written as %XX.
//   files/     the saved copies, with their modes and modification times.
// Each line is synced before the step it names, and an "R" line only after
// its saved copy is synced, so a restore never meets a step it does not
// know of.  A backup is dropped by renaming it to ".removing-<n>" first, so
// it is either whole or gone.  The store is reached through open directory
// descriptors and no link in it is followed: a link there is refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "outside/vxsetup/outcome.h"

extern const char kBackupStore[];  // ".vxbackup", below the product

// One step of an apply as its manifest records it: 'D', 'A' or 'R', and
// the path relative to the product.
typedef std::pair<char, std::string> BackupStep;

// The open manifest of a backup being written.
struct Manifest {
  int fd = -1;
  Manifest() = default;
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;
  ~Manifest();
  // Appends one line and syncs it: a durable step.  error: errno.
  bool Append(const std::string& line, int& error);
};

// Manifest paths: '%' and control characters as %XX, and back.  Decode
// refuses a malformed or empty text.
std::string EncodePath(const std::string& path);
bool DecodePath(const std::string& text, std::string& path);

// The product's store, opened (with create, made first).  -1 without a
// failure when there is none and create is false; -1 with outcome failed
// when it cannot be opened (a link: refused).  productPath names the
// product in messages.
int OpenBackupStore(int product, const std::string& productPath, bool create,
                    SetupOutcome& outcome);
// The path of backup number below the store, for messages and for
// descriptor-relative calls: "<n>" and "<n>/files".
std::string BackupName(long number);
std::string SavedFilesName(long number);

// The numbers of the backups in store, lowest first.
std::vector<long> ListBackups(int store);
// Clears backups whose removal was cut off; true when there were any.
bool RemoveLeftovers(int store);
// Removes the product's store when nothing is left in it.
void DropEmptyStore(int product);

// The number the next backup in store gets: one above the highest there,
// once leftovers are cleared.
long NextBackupNumber(int store);
// Opens a new, empty backup in the store, numbered one above the highest
// there, with its manifest header durable; leftovers are cleared first.
bool StartBackup(int store, const std::string& storePath, long& number, Manifest& manifest,
                 SetupOutcome& outcome);
// The steps of backup number, in the order done.  Only whole lines count: a
// line cut off by a crash names a step that was never begun.  A backup
// without a manifest has no steps.  finished, when given, says whether the
// manifest ends with "END": the apply it records put every file in place.
bool ReadManifest(int store, const std::string& storePath, long number,
                  std::vector<BackupStep>& steps, SetupOutcome& outcome, bool* finished = nullptr);
// Drops backup number, and the store when it was the last.
bool RemoveBackup(int product, int store, const std::string& storePath, long number,
                  SetupOutcome& outcome);
