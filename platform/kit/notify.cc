#include "platform/kit/notify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kit/settings.h"

extern char** environ;

namespace {

void Warn(const RunNotice& notice, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", notice.Program, text.c_str());
  std::fflush(stderr);
}

// A file holding input, read from its start: the child gets it as its
// standard input whole, however much or little it reads, and the parent
// never blocks on a pipe or takes a SIGPIPE.  -1 with errno set.
int InputFile(const std::string& input) {
  int fd = memfd_create("vxkit-notify", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = errno;
      close(fd);
      errno = saved != 0 ? saved : EIO;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Runs words[0] (along PATH when it holds no "/") with the words as its
// arguments and input on its standard input, its standard output sent to
// standard error; waits for its end.  The exit status, 128 + signal, or
// -1 with *error set when it could not be started.
int RunWithInput(const std::vector<std::string>& words, const std::string& input, int* error) {
  *error = 0;
  int in = InputFile(input);
  if (in < 0) {
    *error = errno;
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::fflush(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  if (spawned != 0) {
    *error = spawned;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = text.find_first_of(" \t", at);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The local sendmail: along PATH (where a service's PATH puts it), then in
// the places mail transfer agents install it.  Empty when there is none.
std::string FindSendmail() {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "";
  directories += ":/usr/sbin:/usr/lib";
  size_t at = 0;
  for (;;) {
    size_t end = directories.find(':', at);
    std::string directory = directories.substr(at, end == std::string::npos ? end : end - at);
    if (!directory.empty() && directory[0] == '/' && IsExecutableFile(directory + "/sendmail"))
      return directory + "/sendmail";
    if (end == std::string::npos) return std::string();
    at = end + 1;
  }
}

// An address sendmail takes as one recipient and nothing else: no blank,
// no control character, no leading "-" that would read as an option, and
// no "," or quote that would make it several.
bool IsPlainAddress(const std::string& address) {
  if (address.empty() || address[0] == '-') return false;
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == ',' || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '(' || c == ')' || c == ';' || c == '\\')
      return false;
  }
  return true;
}

// Header text: one line, control characters as blanks.
std::string HeaderText(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// "VXKIT_LEVEL_AFTER" as the mail shows it: "level_after".
std::string MailName(const std::string& field) {
  std::string name = field.rfind("VXKIT_", 0) == 0 ? field.substr(6) : field;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string MailMessage(const RunNotice& notice, const std::string& address) {
  std::string message = "To: " + address + "\n";
  message += "Subject: " + HeaderText(std::string(notice.Program) + ": " + notice.Summary) + "\n";
  message += "Auto-Submitted: auto-generated\n";
  message += "Content-Type: text/plain; charset=UTF-8\n\n";
  message += HeaderText(notice.Summary) + "\n\n";
  for (const SystemLogField& field : notice.Fields)
    message += MailName(field.Name) + ": " + HeaderText(field.Value) + "\n";
  return message;
}

bool RunCommandNotice(const RunNotice& notice, const std::string& command) {
  std::vector<std::string> words = Words(command);
  if (words.empty()) return false;
  int error = 0;
  int status = RunWithInput(words, notice.Record, &error);
  if (status == 0) return true;
  if (status < 0)
    Warn(notice, "NotifyCommand " + words[0] + " could not be started: " + std::strerror(error));
  else
    Warn(notice, "NotifyCommand " + words[0] + " ended with status " + std::to_string(status));
  return false;
}

bool MailNotice(const RunNotice& notice, const std::string& address) {
  if (!IsPlainAddress(address)) {
    Warn(notice, "NotifyMail " + HeaderText(address) +
                     " is refused: one address, without blanks, quotes, commas or a leading -");
    return false;
  }
  std::string sendmail = FindSendmail();
  if (sendmail.empty()) {
    Warn(notice, "NotifyMail is set, but no sendmail is installed: no mail was sent");
    return false;
  }
  int error = 0;
  // -i: a line of a lone "." is text, not the end of the message; "--"
  // ends the options before the address.
  int status = RunWithInput({sendmail, "-i", "--", address}, MailMessage(notice, address), &error);
  if (status == 0) return true;
  if (status < 0)
    Warn(notice, sendmail + " could not be started: " + std::strerror(error));
  else
    Warn(notice, sendmail + " ended with status " + std::to_string(status) + ": no mail was sent");
  return false;
}

}  // namespace

int NotifyRun(const RunNotice& notice) {
  std::string on = KitSettingChoice("NotifyOn", "never", {"never", "failure", "always"});
  if (on == "never" || (on == "failure" && notice.Success)) return 0;
  int sent = 0;
  std::string command = KitSetting("NotifyCommand", "");
  if (!Words(command).empty() && RunCommandNotice(notice, command)) ++sent;
  std::string address = KitSetting("NotifyMail", "");
  if (!address.empty() && MailNotice(notice, address)) ++sent;
  return sent;
}

void AnnounceRunNotice(const RunNotice& notice) {
  std::string line = notice.Record;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // The journal gets the whole record besides its fields; the mail lists
  // the fields only, and the command reads the record.
  std::vector<SystemLogField> journal = notice.Fields;
  journal.push_back(SystemLogField{"VXKIT_RECORD", line});
  SendSystemLog(notice.Program, !notice.Success, notice.Summary, line, journal);
  NotifyRun(notice);
}
