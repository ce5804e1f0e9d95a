/*
 * Turns host text and server paths into libcurl URLs. ParseFtpHost strips the scheme, one trailing
 * slash and the port before it checks what is left as a name; the resulting FtpHost then goes to
 * FileUrl or DirectoryUrl, which share Url. ResolveServerPath is meant to run before them, joining
 * a name to the current directory. HasControlChars is a separate check that none of the other
 * functions makes, so callers must make it themselves. No state is kept between calls.
 */
#include "outside/ftpapi/ftpurl.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

static bool IsNameChar(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.';
}

static bool ValidHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  if (name.front() == '[') {
    // Three characters are the least that leave something between the brackets, so "[]" is
    // refused.
    if (name.size() < 3 || name.back() != ']') return false;
    for (std::size_t i = 1; i + 1 < name.size(); ++i)
      if (!std::isxdigit((unsigned char)name[i]) && name[i] != ':' && name[i] != '.') return false;
    return true;
  }
  std::size_t label = 0;
  for (unsigned char c : name) {
    if (!IsNameChar(c)) return false;
    label = c == '.' ? 0 : label + 1;
    if (label > 63) return false;
  }
  return name.front() != '.' && name.find("..") == std::string::npos;
}

bool ParseFtpHost(const char* text, FtpHost& host) {
  host = FtpHost();
  if (text == nullptr) return false;
  std::string rest = text;
  static const char kTls[] = "ftps://";
  // sizeof counts the closing null, hence the - 1: seven characters are compared, in either case.
  if (rest.size() >= sizeof kTls - 1 && strncasecmp(rest.c_str(), kTls, sizeof kTls - 1) == 0) {
    host.tls = true;
    rest.erase(0, sizeof kTls - 1);
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return false;
  std::size_t close = rest.rfind(']');
  std::size_t colon = rest.rfind(':');
  // Colons inside brackets belong to the address. In "[::1]:2121" the last colon is at 5, after
  // the "]" at 4, and starts a port; in "[::1]" it is at 2 and does not.
  if (colon != std::string::npos &&
      (rest.front() != '[' || (close != std::string::npos && colon > close))) {
    std::string port = rest.substr(colon + 1);
    rest.erase(colon);
    // At most five digits keep the number well within an int for atoi.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit((unsigned char)c)) return false;
    host.port = std::atoi(port.c_str());
    if (host.port < 1 || host.port > 65535) return false;
  }
  if (!ValidHostName(rest)) return false;
  host.name = rest;
  return true;
}

bool HasControlChars(const char* text) {
  for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p)
    if (*p < 32 || *p == 127) return true;
  return false;
}

std::string ResolveServerPath(const std::string& directory, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Percent-encodes everything but unreserved characters and "/", so that the
// server receives the path exactly as given.
static std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 127 from becoming negative indexes into kHex. A space,
  // 0x20, gives digits 2 and 0, so "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back((char)c);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

static std::string Url(const FtpHost& host, std::string path) {
  std::string url = "ftp://" + host.name + ":" + std::to_string(host.port) + "/";
  // An absolute path starts with an encoded "/", as URLs spell a path that
  // does not start at the login directory.
  if (!path.empty() && path.front() == '/') {
    url += "%2F";
    path.erase(0, 1);
  }
  return url + EncodePath(path);
}

std::string FileUrl(const FtpHost& host, const std::string& path) { return Url(host, path); }

std::string DirectoryUrl(const FtpHost& host, const std::string& path) {
  std::string url = Url(host, path);
  if (url.back() != '/') url.push_back('/');
  return url;
}
