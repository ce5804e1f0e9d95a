#include "platform/kit/systemlog.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <mutex>

namespace {

using SendJournal = decltype(&sd_journal_sendv);

// sd_journal_sendv of libsystemd, or null when the library is not there.
// Loaded once and kept for the process: the windowless programs link no
// more than the C and C++ run-time libraries, and pay for libsystemd only
// when they have something to log.
SendJournal JournalSender() {
  static SendJournal sender = [] {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return SendJournal(nullptr);
    return reinterpret_cast<SendJournal>(dlsym(library, "sd_journal_sendv"));
  }();
  return sender;
}

// A field's value may hold any byte but a line feed in the journal's
// simple form; a line feed is sent as a blank.
std::string FieldEntry(const std::string& name, const std::string& value) {
  std::string entry = name + "=" + value;
  for (size_t i = name.size() + 1; i < entry.size(); ++i)
    if (entry[i] == '\n') entry[i] = ' ';
  return entry;
}

// Where journald listens.  libsystemd reports success when it is missing
// (it drops the entry silently), so the kit looks for it first.
const char kJournalSocket[] = "/run/systemd/journal/socket";

bool JournalRuns() {
  struct stat st;
  return stat(kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SendToJournal(const char* identifier, bool failure, const std::string& message,
                   const std::vector<SystemLogField>& fields) {
  if (!JournalRuns()) return false;
  SendJournal send = JournalSender();
  if (send == nullptr) return false;
  std::vector<std::string> entries;
  entries.push_back(FieldEntry("MESSAGE", message));
  entries.push_back(FieldEntry("PRIORITY", failure ? "3" : "6"));
  entries.push_back(FieldEntry("SYSLOG_IDENTIFIER", identifier));
  for (const SystemLogField& field : fields) entries.push_back(FieldEntry(field.Name, field.Value));
  std::vector<iovec> vector;
  for (std::string& entry : entries) vector.push_back(iovec{entry.data(), entry.size()});
  return send(vector.data(), static_cast<int>(vector.size())) >= 0;
}

void SendToSyslog(const char* identifier, bool failure, const std::string& message,
                  const std::string& detail) {
  std::string line = detail.empty() ? message : message + " " + detail;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  openlog(identifier, LOG_PID, LOG_USER);
  syslog(failure ? LOG_ERR : LOG_INFO, "%s", line.c_str());
  closelog();
}

}  // namespace

SystemLogSink SendSystemLog(const char* identifier, bool failure, const std::string& message,
                            const std::string& detail, const std::vector<SystemLogField>& fields) {
  if (SendToJournal(identifier, failure, message, fields)) return SYSTEMLOG_JOURNAL;
  SendToSyslog(identifier, failure, message, detail);
  return SYSTEMLOG_SYSLOG;
}
