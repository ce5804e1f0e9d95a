/*
 * Picks a file's transfer type from its name, and makes or empties directories one entry at a
 * time. Results of single creates and deletes are dropped, so a caller that must know has to look
 * at the disk.
 */
#include "internet/fileops.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/file.h"
#include "platform/dos/find.h"

static const char kLocalSeparator = '/';

bool IsTextFile(const char* path) {
  static const char* const kTextExtensions[] = {"icf", "txt", "pkg", "dsc", "all", "ins", "lst"};
  if (path == nullptr) return false;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return false;
  const char* extension = dot + 1;
  for (const char* text : kTextExtensions) {
    size_t i = 0;
    // Only the path's letter is lowered, so the table must stay in lower case. The end of a short
    // extension matches no letter and stops the loop: "tx" against "txt" ends at i = 2, while
    // "txtx" reaches i = 3 and fails the test below.
    while (text[i] != '\0' && std::tolower(static_cast<unsigned char>(extension[i])) == text[i])
      ++i;
    if (text[i] == '\0' && extension[i] == '\0') return true;
  }
  return false;
}

void CreatePath(const char* path) {
  if (path == nullptr) return;
  std::string level;
  const char* p = path;
  while (*p == kLocalSeparator) level += *p++;
  // Leading separators are in level already, so the first name adds none: "/a//b" creates "/a",
  // then "/a/b".
  bool first = true;
  while (*p != '\0') {
    const char* end = std::strchr(p, kLocalSeparator);
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length > 0) {
      if (!first) level += kLocalSeparator;
      level.append(p, length);
      first = false;
      DosCreateDir(level.c_str(), nullptr);
    }
    p += length;
    if (*p == kLocalSeparator) ++p;
  }
}

void ClearDirectory(const char* directory, bool removeDirectory) {
  if (directory == nullptr || directory[std::strspn(directory, " ")] == '\0') return;
  std::string base = directory;
  if (base.back() != kLocalSeparator) base += kLocalSeparator;

  // The names are taken first and deleted after the search has ended.
  std::vector<std::string> names;
  HDIR search = HDIR_CREATE;
  FILEFINDBUF3 found;
  ULONG count = 1;
  APIRET rc = DosFindFirst((base + "*.*").c_str(), &search, FILE_NORMAL, &found, sizeof found,
                           &count, FIL_STANDARD);
  while (rc == NO_ERROR && count == 1) {
    if ((found.attrFile & (FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM)) == 0)
      names.push_back(found.achName);
    // The count is both the number wanted and the number found, so it is set again before each
    // call.
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  // An unchanged HDIR_CREATE means that no search was opened.
  if (search != HDIR_CREATE) DosFindClose(search);

  for (const std::string& name : names) DosDelete((base + name).c_str());
  if (removeDirectory) DosDeleteDir(directory);
}
