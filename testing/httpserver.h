// A real HTTP or HTTPS server on 127.0.0.1 for tests: testing/tuf/httpserver.py
// (Python's http.server, with ssl for HTTPS) on a free port, serving a
// directory, logging each request's path, and answering chosen paths with
// data that never ends.  Stopped by Stop() or the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct HttpServer {
  HttpServer() = default;
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves root; with certificate and key files, over HTTPS.  endless:
  // URL paths ("/targets/a.txt") answered with endless data.  False when
  // it could not be started.
  bool Start(const std::string& root, const std::vector<std::string>& endless = {},
             const std::string& certificate = "", const std::string& key = "");
  void Stop();

  // URL paths whose first request is answered, with the file as it was
  // when the request came, only after OpenGate(); set before Start().
  std::vector<std::string> hold;
  void OpenGate();
  // Speak HTTP/1.1 and keep connections open, error pages included; set
  // before Start().
  bool keepAlive = false;

  // "http://127.0.0.1:<port>" (https:// when started with a certificate).
  std::string Url() const;
  // The request paths so far, in order of arrival.
  std::vector<std::string> Requests() const;

  bool tls = false;
  std::string log;   // the request log file
  std::string gate;  // made by OpenGate
  int port = 0;
  pid_t pid = -1;
  int inputFd = -1;  // the server exits when this closes
};

// A certificate for 127.0.0.1 and its key made by openssl in dir:
// <dir>/cert.pem, <dir>/key.pem.  False when openssl failed.
bool MakeLoopbackCertificate(const std::string& dir);

}  // namespace testing_support
