// Sessions of the Control Program as child processes.  The program is
// spawned directly (posix_spawn, never a shell), so no character of
// PgmInputs acts as shell syntax; a waiter thread reaps every child and, when
// a termination queue was named, writes the element {session id, result}.
#include "platform/dos/session.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/error.h"
#include "platform/dos/queue.h"
#include "platform/kit/childsignals.h"
#include "platform/kit/kitpath.h"

extern char** environ;

namespace {

std::atomic<ULONG> nextSession{1};

// The OS/2 lengths of STARTDATA: each ends after a field, and the fields past
// the given length count as zero.
bool KnownLength(USHORT length) {
  return length == 24 || length == 30 || length == 32 || length == 50 || length == 60;
}

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".exe";
}

// "VXSETUP.EXE" names the executable "vxsetup"; other names stand as given.
std::string ExecutableName(const std::string& name) {
  if (!EndsWithExe(name)) return name;
  std::string stem = name.substr(0, name.size() - 4);
  for (char& c : stem) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return stem;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The kit's tool directory (lib/vxkit/bin, where an installed kit keeps the
// programs that only the kit runs), the directory of the running
// executable, then every absolute directory of PATH.  Empty and relative
// PATH entries name the current directory and are passed over: a program is
// never taken from there.  A name with a directory in it is used as it
// stands.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  for (const std::string& directory :
       {KitPath(KIT_LIBDIR) + "/bin", DirectoryOf(ExecutablePath())}) {
    if (directory.empty() || directory[0] != '/') continue;
    std::string candidate = directory + (directory == "/" ? "" : "/") + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::string entries = path;
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string directory = entries.substr(start, end - start);
    start = end + 1;
    if (directory.empty() || directory[0] != '/') continue;
    std::string candidate = directory + (directory.back() == '/' ? "" : "/") + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::string();
}

// The child's environment from an OS/2 environment block ("NAME=value\0...\0").
std::vector<std::string> EnvironmentBlock(const char* block) {
  std::vector<std::string> variables;
  for (const char* p = block; *p; p += std::strlen(p) + 1) variables.push_back(p);
  return variables;
}

// Reaps the child and reports its end.  Runs on a thread of its own for each
// session, so that every child is reaped whether anyone listens or not.
void WaitForChild(pid_t pid, ULONG session, HQUEUE termQ) {
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (termQ == 0) return;
  USHORT element[2] = {static_cast<USHORT>(session),
                       waited == pid ? SessionResultFor(status) : static_cast<USHORT>(0xFFFF)};
  DosWriteQueue(termQ, 0, sizeof element, element, 0);
}

}  // namespace

std::vector<std::string> SplitProgramInputs(const char* inputs) {
  std::vector<std::string> arguments;
  if (inputs == nullptr) return arguments;
  const char* p = inputs;
  while (true) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    std::string argument;
    bool quoted = false;
    for (; *p != '\0'; ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (!quoted && (*p == ' ' || *p == '\t')) {
        break;
      } else {
        argument.push_back(*p);
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

USHORT SessionResultFor(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return static_cast<USHORT>(
        static_cast<SHORT>(static_cast<signed char>(WEXITSTATUS(waitStatus))));
  if (WIFSIGNALED(waitStatus)) return static_cast<USHORT>(0xFF80 | (WTERMSIG(waitStatus) & 0x7F));
  return 0xFFFF;
}

APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid) {
  if (psd == nullptr || !KnownLength(psd->Length)) return ERROR_INVALID_PARAMETER;
  if (psd->PgmName == nullptr || psd->PgmName[0] == '\0') return ERROR_FILE_NOT_FOUND;
  const char* environment = psd->Length >= 30 ? psd->Environment : nullptr;

  HQUEUE termQ = 0;
  if (psd->TermQ != nullptr && psd->TermQ[0] != '\0') {
    if (DosOpenQueue(nullptr, &termQ, psd->TermQ) != NO_ERROR) return ERROR_QUE_NAME_NOT_EXIST;
  }

  std::string program = FindProgram(ExecutableName(psd->PgmName));
  if (program.empty()) return ERROR_FILE_NOT_FOUND;

  std::vector<std::string> arguments = SplitProgramInputs(psd->PgmInputs);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  std::vector<char*> envp;
  if (environment != nullptr) {
    variables = EnvironmentBlock(environment);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }

  // The child starts with no signal blocked and SIGPIPE at its default, even
  // when this process ignores or blocks them.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A run that passes signals on to its child starts it in a process group
  // of its own, so that ending the child ends all it started.
  if (ChildSignalsActive()) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  pid_t child = 0;
  int failed = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(),
                           environment != nullptr ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return ErrorFromErrno(failed, nullptr, ERROR_INVALID_FUNCTION);

  ULONG session = nextSession++;
  try {
    std::thread(WaitForChild, child, session, termQ).detach();
  } catch (...) {
    // No thread for the waiter: wait here, so that the child is still
    // reaped and its end still reported.
    WaitForChild(child, session, termQ);
  }
  if (pidSession != nullptr) *pidSession = session;
  if (ppid != nullptr) *ppid = static_cast<PID>(child);
  return NO_ERROR;
}
