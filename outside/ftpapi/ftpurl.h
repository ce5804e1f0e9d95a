// Hosts and server paths of the FTP service as libcurl URLs.  A host is
// "name[:port]" or "ftps://name[:port]"; a server path that starts with "/"
// is absolute, any other is relative to the login directory.
#pragma once

#include <string>

struct FtpHost {
  bool tls = false;  // explicit FTP over TLS, certificate verified
  std::string name;  // host name, IPv4 literal, or IPv6 literal in brackets
  int port = 21;
};

// False for a host that no server can have: empty, a character outside
// names and literals, a label longer than 63, a port outside 1..65535.
bool ParseFtpHost(const char* text, FtpHost& host);

// True when text holds a character below 32 or DEL: such text would end or
// change an FTP command and is never sent.
bool HasControlChars(const char* text);

// The server path of name seen from directory (as FTPCD left it, "" for the
// login directory): name itself when absolute, else directory/name.
std::string ResolveServerPath(const std::string& directory, const std::string& name);

// The URL of a server path: of a file, or of a directory (ending in "/").
std::string FileUrl(const FtpHost& host, const std::string& path);
std::string DirectoryUrl(const FtpHost& host, const std::string& path);
