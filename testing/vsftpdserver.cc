/*
 * Runs a real vsftpd on a loopback port as an anonymous, read-only FTPS server for a test. Start
 * makes a self-signed certificate and a configuration in the work directory, forks the server and
 * returns true once it accepts connections; Stop ends and reaps it. PinnedKey reads the
 * certificate file Start made, so it needs a Start before it and that file still in place.
 */
#include "testing/vsftpdserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testing/ftpserver.h"
#include "testing/testsupport.h"

namespace testing_support {

static const char kVsftpd[] = "/usr/sbin/vsftpd";

// Makes text one shell word: a quote inside closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
static std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The text a shell command writes on standard output, its last line end cut.
static std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

static bool Answers(int port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return ok;
}

// Every directory readable and searchable, every file readable, by the
// unprivileged user vsftpd serves anonymous logins as.
static void OpenToEveryone(const std::string& root) {
  // Capital X adds search permission to directories and to files that are already executable,
  // leaving plain files without it.
  std::system(("chmod -R a+rX " + Quoted(root)).c_str());
}

VsftpdServer::~VsftpdServer() { Stop(); }

bool VsftpdServer::Start(const std::string& root, const std::string& work) {
  Stop();
  if (access(kVsftpd, X_OK) != 0) return false;
  certificate = work + "/cert.pem";
  std::string key = work + "/key.pem";
  // The echo runs only after openssl succeeds, which turns its exit status into output to compare.
  // The address in subjectAltName is the one Host() uses.
  std::string made = CommandOutput(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      Quoted(key) + " -out " + Quoted(certificate) + " >/dev/null 2>&1 && echo made");
  if (made != "made") return false;
  OpenToEveryone(root);

  port = ClosedLoopbackPort();
  std::string config = work + "/vsftpd.conf";
  // background=NO keeps the server in the forked process, so pid stays the one to signal and wait
  // for. The two force options refuse anonymous logins and data transfers without TLS.
  WriteFile(
      config,
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
          "\nbackground=NO\n"
          "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\n"
          "anon_root=" +
          root +
          "\n"
          "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
          "force_anon_data_ssl=YES\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n"
          "rsa_cert_file=" +
          certificate + "\nrsa_private_key_file=" + key +
          "\n"
          "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
          "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
          "syslog_enable=NO\nvsftpd_log_file=" +
          work + "/vsftpd.log\n");
  log = work + "/vsftpd.log";
  // vsftpd refuses a configuration file that others may write.
  chmod(config.c_str(), 0600);

  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // the server and its session processes, stopped together
    execl(kVsftpd, kVsftpd, config.c_str(), (char*)nullptr);
    _exit(127);
  }
  if (child < 0) return false;
  pid = child;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The non-blocking waitpid notices a server that quits during startup, or a failed exec with its
  // status 127, without waiting out the ten seconds.
  while (!Answers(port)) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
      pid = -1;
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void VsftpdServer::Stop() {
  if (pid > 0) {
    // The group takes in the session processes; the second kill covers a child that has not yet
    // run setpgid and so leads no group.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  port = 0;
}

std::string VsftpdServer::Host() const { return "ftps://127.0.0.1:" + std::to_string(port); }

std::string VsftpdServer::PinnedKey() const {
  // Hashes the DER form of the public key with SHA-256 and encodes it in base64, the form curl
  // takes for a pinned key.
  std::string digest = CommandOutput("openssl x509 -in " + Quoted(certificate) +
                                     " -pubkey -noout | openssl pkey -pubin -outform der"
                                     " | openssl dgst -sha256 -binary | openssl enc -base64");
  return "sha256//" + digest;
}

}  // namespace testing_support
