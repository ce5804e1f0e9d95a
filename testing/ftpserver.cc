/*
 * Runs a Python server script as a child process for a test and reports on its TCP connections.
 * The child's standard output carries one "PORT <n>" line back to the parent, and its standard
 * input is a pipe whose write end the parent holds until it stops the server. The process id, that
 * descriptor and the port are the state shared by starting, stopping and counting, so a server
 * must be started before its host or connections mean anything. Counts come from the kernel's
 * socket tables, not from the server.
 */
#include "testing/ftpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/testsupport.h"

namespace testing_support {

// pyftpdlib comes from the system's package, so the system's interpreter is
// preferred over whatever python3 comes first on PATH.
static std::string Interpreter() {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return "python3";
}

FtpServer::~FtpServer() { Stop(); }

bool StartScriptServer(const std::string& script, const std::vector<std::string>& args, pid_t& pid,
                       int& inputFd, int& port) {
  int outPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  std::vector<std::string> argText{Interpreter(), script};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argText, which must not change from here until execvp
  // has used them.
  for (auto& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    // dup2 leaves close-on-exec off on descriptors 0 and 1, so these two pipe ends outlive execvp
    // while the O_CLOEXEC originals close.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers that the fork copied from the test program.
    _exit(127);
  }
  close(inPipe[0]);
  // With this copy left open, the read below would see no end of file if the child died early, and
  // the wait would last the full ten seconds.
  close(outPipe[1]);
  if (child < 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    return false;
  }
  pid = child;
  inputFd = inPipe[1];

  // Read "PORT <n>\n", waiting at most ten seconds for the interpreter.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos) {
    // Recomputed on each pass, so an interrupted poll or a line arriving in pieces cannot stretch
    // the ten seconds.
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) break;
    pollfd fd{outPipe[0], POLLIN, 0};
    int ready = poll(&fd, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t n = read(outPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, n);
  }
  close(outPipe[0]);
  if (std::sscanf(line.c_str(), "PORT %d", &port) != 1 || port <= 0) {
    StopScriptServer(pid, inputFd);
    port = 0;
    return false;
  }
  return true;
}

// Resets both arguments to -1, so a repeated call does nothing. Waiting for the child after
// SIGTERM keeps it from staying a zombie.
void StopScriptServer(pid_t& pid, int& inputFd) {
  if (inputFd >= 0) {
    close(inputFd);
    inputFd = -1;
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
}

bool FtpServer::Start(const std::string& root, const std::vector<std::string>& extraArgs) {
  // Ends an earlier server first, as its process id and descriptor are about to be overwritten.
  Stop();
  std::vector<std::string> args{"--root", root};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return StartScriptServer(SourcePath("testing/ftpserver.py"), args, pid, inputFd, port);
}

void FtpServer::Stop() {
  StopScriptServer(pid, inputFd);
  port = 0;
}

std::string FtpServer::Host() const { return "127.0.0.1:" + std::to_string(port); }

int FtpServer::Connections() const {
  if (port <= 0) return 0;
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      // "  sl  local_address rem_address   st ..."; addresses are HEX:PORT.
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      std::size_t colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      unsigned long localPort = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
      // State 01 is an established connection. A local address ending in ":0835" gives port 2101;
      // the client's end has that port in its remote column, so a connection within this machine
      // counts once.
      if ((int)localPort == port && state == "01") ++count;
    }
  }
  return count;
}

// Returns the last count seen, which differs from count on timeout, so the caller compares. The
// tables are read at least once, even with a timeout of 0.
int FtpServer::WaitForConnections(int count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int seen = Connections();
  while (seen != count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = Connections();
  }
  return seen;
}

// The port field stays 0, which lets bind pick a free port that getsockname then reads back. If a
// step fails, the result is port 1.
int ClosedLoopbackPort() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A port the system gave and then took back: nothing listens there.
  bool bound = sock >= 0 &&
               bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (sock >= 0) close(sock);
  return bound ? ntohs(address.sin_port) : 1;
}

}  // namespace testing_support
