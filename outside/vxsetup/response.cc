/*
 * Reads the response file whole, splits it into lines and keeps the values of three keys as text.
 * They are checked only after the last line, so the order of keys does not matter. The first
 * problem found ends the reading with a message.
 */
#include "outside/vxsetup/response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

// Far more than the four lines vxfix writes; a larger file is not one.
static const off_t kLargestResponseFile = 1 << 20;

static std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  // A character that is not blank exists by now, so this search succeeds. For "  a b \r" first is
  // 2 and last is 4, which gives the three characters "a b".
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

static std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// A decimal number of at most four digits, nothing else.
static bool SmallNumber(const std::string& text, int& value) {
  // Four digits keep the value at 9999 or less, so the sum below cannot overflow. Leading zeros
  // are accepted: "020" gives 20.
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The whole response file, read only when it is a regular file: a FIFO or
// a device in its place would otherwise hold vxsetup forever.
static bool ReadText(const std::string& path, std::string& text, std::string& message) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    message = "cannot read the response file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st = {};
  // Asks about the open descriptor rather than the path, so the file checked is the file read. A
  // failed fstat counts as not regular.
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || st.st_size > kLargestResponseFile) {
    message = "the response file " + path + (regular ? " is too large" : " is not a regular file");
    close(fd);
    return false;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  // Taken before close can change it; it has meaning only when n is negative.
  int error = errno;
  close(fd);
  if (n < 0) {
    message = "cannot read the response file " + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

bool ReadResponseFile(const std::string& path, ResponseFile& response, std::string& message) {
  std::string whole;
  if (!ReadText(path, whole, message)) return false;
  std::istringstream in(whole);
  bool haveType = false;
  // Without a BACKUP line the request runs without a backup. The update type has no such default,
  // which is why haveType is tracked.
  std::string typeText, backupText = "0", line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    // Emptiness is tested first, so text[0] exists. Since the line is trimmed, a comment may be
    // indented.
    if (text.empty() || text[0] == '*') continue;
    // Only the first "=" separates: "VXSOURCE = /p/a=b" has the value "/p/a=b".
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      message = "line without \"=\" in " + path + ": " + text;
      return false;
    }
    std::string key = Upper(Trim(text.substr(0, equals)));
    std::string value = Trim(text.substr(equals + 1));
    // Keys match in any case, while values stay as written. When a key is repeated, the last line
    // wins.
    if (key == "VXUPDATETYPE") {
      typeText = value;
      haveType = true;
    } else if (key == "BACKUP") {
      backupText = value;
    } else if (key == "VXSOURCE") {
      response.source = value;
    }
    // Other keys belong to other setup programs and are passed over.
  }
  int type = 0;
  // SmallNumber runs before the comparisons, which need the type it fills in.
  if (!haveType || !SmallNumber(typeText, type) ||
      (type != UPDATE_APPLY && type != UPDATE_RESTORE && type != UPDATE_DELETE)) {
    message =
        "VXUPDATETYPE must be 20 (apply), 21 (restore) or 22 (delete), not \"" + typeText + "\"";
    return false;
  }
  // Compared as text, so "01" is refused although it is a number equal to 1.
  if (backupText != "0" && backupText != "1") {
    message = "BACKUP must be 0 or 1, not \"" + backupText + "\"";
    return false;
  }
  if (type == UPDATE_APPLY && response.source.empty()) {
    message = "VXSOURCE names no package directory";
    return false;
  }
  // Set only for a valid request; source, by contrast, may already be filled when a request is
  // refused.
  response.updateType = type;
  response.backup = backupText == "1";
  return true;
}
