#include "outside/ftpapi/listedsizes.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "outside/ftpapi/ftpurl.h"

static bool Digits(const std::string& text, std::size_t fewest, std::size_t most) {
  if (text.size() < fewest || text.size() > most) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The permissions of ls -l: the type, then three triplets, then at most
// one mark of an access control list or security context.
static bool Permissions(const std::string& text) {
  if (text.size() != 10 && !(text.size() == 11 && std::strchr("+.@", text[10]) != nullptr))
    return false;
  if (std::strchr("-dlpscb", text[0]) == nullptr) return false;
  for (std::size_t i = 1; i < 10; ++i)
    if (std::strchr("rwxsStT-", text[i]) == nullptr) return false;
  return true;
}

static bool Month(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char* month : kMonths)
    if (text == month) return true;
  return false;
}

// "HH:MM" of a recent file, or the year of an older one.
static bool TimeOrYear(const std::string& text) {
  if (Digits(text, 4, 4)) return true;
  return text.size() == 5 && text[2] == ':' && Digits(text.substr(0, 2), 2, 2) &&
         Digits(text.substr(3), 2, 2) && std::stoi(text.substr(0, 2)) < 24 &&
         std::stoi(text.substr(3)) < 60;
}

bool ParseListLine(const std::string& line, std::string& name, long long& size) {
  // Eight fields, the first at the start of the line, separated by blanks.
  std::string fields[8];
  std::size_t at = 0;
  for (std::string& field : fields) {
    if (&field != fields) {
      if (at >= line.size() || line[at] != ' ') return false;
      while (at < line.size() && line[at] == ' ') ++at;
    }
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos || end == at) return false;
    field = line.substr(at, end - at);
    at = end;
  }
  if (!Permissions(fields[0]) || !Digits(fields[1], 1, 9) || !Digits(fields[4], 1, 18) ||
      !Month(fields[5]) || !Digits(fields[6], 1, 2) || !TimeOrYear(fields[7]))
    return false;
  int day = std::stoi(fields[6]);
  if (day < 1 || day > 31) return false;
  // Exactly one blank before the name: what follows is all of it.
  if (at + 1 >= line.size() || HasControlChars(line.c_str() + at + 1)) return false;
  if (fields[0][0] != '-') return false;  // only a regular file's size is its content's
  name = line.substr(at + 1);
  size = std::stoll(fields[4]);
  return true;
}

namespace {

// By login and directory, the size of each listed name.
using SizesByName = std::unordered_map<std::string, long long>;
std::mutex gLock;
std::map<std::string, SizesByName>* gSizes = nullptr;  // made on first use, see FreeSizes

// The directory's key: the login, a line end and the directory without a
// trailing "/" (but "/" itself).
std::string Key(const std::string& login, const std::string& directory) {
  std::size_t length = directory.size();
  while (length > 1 && directory[length - 1] == '/') --length;
  std::string key;
  key.reserve(login.size() + 1 + length);
  key.append(login).append(1, '\n').append(directory, 0, length);
  return key;
}

__attribute__((destructor)) void FreeSizes() {
  std::lock_guard<std::mutex> hold(gLock);
  delete gSizes;
  gSizes = nullptr;
}

}  // namespace

void RememberListedSizes(const std::string& login, const std::string& directory,
                         const std::string& text, const std::vector<std::string>& names) {
  std::unordered_set<std::string> wanted(names.begin(), names.end());
  SizesByName sizes;
  std::unordered_set<std::string> twice;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    long long size = 0;
    if (!ParseListLine(line, name, size) || wanted.count(name) == 0) continue;
    if (!sizes.emplace(name, size).second) twice.insert(name);
  }
  for (const std::string& name : twice) sizes.erase(name);
  std::lock_guard<std::mutex> hold(gLock);
  if (gSizes == nullptr) gSizes = new std::map<std::string, SizesByName>;
  std::string key = Key(login, directory);
  if (sizes.empty())
    gSizes->erase(key);
  else
    (*gSizes)[key] = std::move(sizes);
}

bool TakeListedSize(const std::string& login, const std::string& path, long long& size) {
  std::size_t slash = path.rfind('/');
  std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::lock_guard<std::mutex> hold(gLock);
  if (gSizes == nullptr) return false;
  auto listed = gSizes->find(Key(login, directory));
  if (listed == gSizes->end()) return false;
  auto found = listed->second.find(name);
  if (found == listed->second.end()) return false;
  size = found->second;
  listed->second.erase(found);
  if (listed->second.empty()) gSizes->erase(listed);
  return true;
}

void ForgetListedSizes() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gSizes != nullptr) gSizes->clear();
}
