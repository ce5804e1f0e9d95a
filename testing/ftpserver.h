// A real FTP server on 127.0.0.1 for tests: testing/ftpserver.py run under
// python3 on a free port, serving the anonymous user (any password) from a
// root directory, read and write.  Stopped by Stop() or the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct FtpServer {
  FtpServer() = default;
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Starts the server on root with extra options of ftpserver.py (for
  // example {"--refuse-login"}, {"--stall-after", "4096"}) and waits for
  // its port.  False when it could not be started.
  bool Start(const std::string& root, const std::vector<std::string>& extraArgs = {});
  void Stop();

  // "127.0.0.1:<port>", the form the FTP service takes as host.
  std::string Host() const;

  // Control connections the server holds open right now (ESTABLISHED
  // sockets on its port, as the system lists them).
  int Connections() const;
  // Waits up to timeoutMs for Connections() to reach count; returns the
  // last count seen.  It returns as soon as the count is reached, so the
  // default deadline is one for a machine under heavy load.
  int WaitForConnections(int count, int timeoutMs = 30000) const;

  int port = 0;
  pid_t pid = -1;
  int inputFd = -1;  // the server exits when this closes
};

// Runs the Python server script with args, its standard input a pipe (the
// server exits when the pipe closes), and waits for its "PORT <n>" line.
// False, with nothing left running, when it could not be started.
bool StartScriptServer(const std::string& script, const std::vector<std::string>& args, pid_t& pid,
                       int& inputFd, int& port);
// Closes the pipe and ends and waits for the server; safe when none runs.
void StopScriptServer(pid_t& pid, int& inputFd);

// A port on 127.0.0.1 on which nothing listens (taken from the system
// and let go at once).
int ClosedLoopbackPort();

}  // namespace testing_support
