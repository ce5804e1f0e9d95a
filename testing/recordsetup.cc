// A setup program for the tests of vxfix, installed as vxsetup in a test
// install.  It records what it was given into $RECORD_DIR: "args" (one
// argument a line), "rsp" (a copy of the VXFIX.RSP it finds in its current
// directory; absent when there is none), "cwd" and "ppid" (the process
// that started it).  Then, when asked,
// it waits until the file $RECORD_WAIT exists (at most 30 s), and ends with
// the signal $RECORD_SIGNAL or the exit status $RECORD_STATUS (default 0),
// first writing $RECORD_CAUSE as its cause line when vxfix asked for one.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/kit/causeline.h"

static std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int main(int argc, char** argv) {
  std::string dir = Env("RECORD_DIR");
  if (!dir.empty()) {
    std::ofstream args(dir + "/args.tmp", std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
    args.close();
    std::ifstream rsp("VXFIX.RSP", std::ios::binary);
    if (rsp) {
      std::ostringstream content;
      content << rsp.rdbuf();
      std::ofstream(dir + "/rsp", std::ios::binary) << content.str();
    }
    std::ofstream(dir + "/ppid", std::ios::binary) << getppid();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) std::ofstream(dir + "/cwd", std::ios::binary) << cwd;
    // "args" appears last and whole: a test that sees it sees everything.
    std::rename((dir + "/args.tmp").c_str(), (dir + "/args").c_str());
  }

  std::string wait = Env("RECORD_WAIT");
  if (!wait.empty()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(wait.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string cause = Env("RECORD_CAUSE");
  if (!cause.empty()) WriteCauseLine(cause);

  std::string signal = Env("RECORD_SIGNAL");
  if (!signal.empty()) {
    std::signal(std::atoi(signal.c_str()), SIG_DFL);
    std::raise(std::atoi(signal.c_str()));
  }
  return std::atoi(Env("RECORD_STATUS").c_str());
}
