#include "outside/vxsetup/response.h"

#include <fstream>

static std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

static std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// A decimal number of at most four digits, nothing else.
static bool SmallNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool ReadResponseFile(const std::string& path, ResponseFile& response, std::string& message) {
  std::ifstream in(path);
  if (!in) {
    message = "cannot read the response file " + path;
    return false;
  }
  bool haveType = false;
  std::string typeText, backupText = "0", line;
  while (std::getline(in, line)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '*') continue;
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      message = "line without \"=\" in " + path + ": " + text;
      return false;
    }
    std::string key = Upper(Trim(text.substr(0, equals)));
    std::string value = Trim(text.substr(equals + 1));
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
  if (!haveType || !SmallNumber(typeText, type) ||
      (type != UPDATE_APPLY && type != UPDATE_RESTORE && type != UPDATE_DELETE)) {
    message =
        "VXUPDATETYPE must be 20 (apply), 21 (restore) or 22 (delete), not \"" + typeText + "\"";
    return false;
  }
  if (backupText != "0" && backupText != "1") {
    message = "BACKUP must be 0 or 1, not \"" + backupText + "\"";
    return false;
  }
  if (type == UPDATE_APPLY && response.source.empty()) {
    message = "VXSOURCE names no package directory";
    return false;
  }
  response.updateType = type;
  response.backup = backupText == "1";
  return true;
}
