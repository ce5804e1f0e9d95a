// vsftpd on 127.0.0.1 for tests of FTP over TLS: anonymous and read-only
// from a root directory, with a self-signed certificate for 127.0.0.1 made
// for the run by openssl, on a free port and with a configuration file of
// its own.  Started in the foreground and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

struct VsftpdServer {
  VsftpdServer() = default;
  ~VsftpdServer();
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  // Makes the certificate and configuration in work, serves root (made
  // readable to the server's anonymous user) and waits until it answers.
  // False when vsftpd or openssl is missing or the server does not come up.
  bool Start(const std::string& root, const std::string& work);
  void Stop();

  // "ftps://127.0.0.1:<port>", the host form that asks for TLS.
  std::string Host() const;
  // The certificate's public key in libcurl's pinned form, "sha256//<base64>".
  std::string PinnedKey() const;

  std::string certificate;  // PEM file; as a CA bundle it trusts the server
  std::string log;          // every command received, a line each ("FTP command: ...")
  int port = 0;
  pid_t pid = -1;
};

}  // namespace testing_support
