/*
 * Runs the scripted HTTP server as a child process and exchanges files with it. Start turns the
 * arguments and the hold and keepAlive fields into a command line, and StartScriptServer fills in
 * pid, inputFd and port, from which Url is built. Requests reads the log file afresh on each call,
 * and OpenGate makes the gate file; both names are the root's with a suffix.
 */
#include "testing/httpserver.h"

#include <cstdio>
#include <sstream>

#include "testing/ftpserver.h"
#include "testing/testsupport.h"

namespace testing_support {

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& root, const std::vector<std::string>& endless,
                       const std::string& certificate, const std::string& key) {
  // Ends a server left from an earlier Start, whose pid and pipe would otherwise be overwritten.
  Stop();
  log = root + ".requests";
  WriteFile(log, "");
  std::vector<std::string> args{"--root", root, "--log", log};
  for (const std::string& path : endless) {
    args.push_back("--endless");
    args.push_back(path);
  }
  gate = root + ".gate";
  // The gate counts as open once this file exists, so one left from an earlier run must go before
  // the server starts.
  std::remove(gate.c_str());
  for (const std::string& path : hold) {
    args.push_back("--hold");
    args.push_back(path);
  }
  args.push_back("--gate");
  args.push_back(gate);
  if (keepAlive) args.push_back("--keep-alive");
  tls = !certificate.empty();
  if (tls) {
    args.push_back("--tls");
    args.push_back(certificate);
    args.push_back(key);
  }
  return StartScriptServer(SourcePath("testing/tuf/httpserver.py"), args, pid, inputFd, port);
}

void HttpServer::Stop() {
  StopScriptServer(pid, inputFd);
  port = 0;
}

void HttpServer::OpenGate() { WriteFile(gate, ""); }

std::string HttpServer::Url() const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> HttpServer::Requests() const {
  std::vector<std::string> paths;
  std::istringstream lines(ReadFile(log));
  std::string line;
  while (std::getline(lines, line)) paths.push_back(line);
  return paths;
}

bool MakeLoopbackCertificate(const std::string& dir) {
  RunResult result =
      Run("/usr/bin/openssl",
          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
           "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
  return result.status == 0;
}

}  // namespace testing_support
